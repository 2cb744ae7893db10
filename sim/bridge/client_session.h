// One client of the bridge: its TCP connection, its state in the socketcand
// protocol and, once it is in raw mode, its own port on the simulated bus.
// A session runs on two threads of its own: one reads the client's commands,
// one writes the bus's frames to the client. A client that stops reading
// blocks only its writer; its port then overruns, and the bus goes on.
// A connection holds one of the bridge's client slots from its `open` on,
// never before: a peer that connects and says nothing holds no slot, and the
// handshake deadline ends it.
#pragma once

#include <winsock2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "sim/bridge/bus_pacing.h"
#include "sim/bridge/socketcand_text.h"

namespace bridge {

// The client slots of the bridge, taken at `open` and given back when the
// session ends. Shared by every session's reader thread.
class ClientSlots {
public:
    explicit ClientSlots(std::uint32_t slots) : free_(slots) {}
    bool TryTake()
    {
        std::uint32_t free = free_.load(std::memory_order_acquire);
        while (free != 0) {
            if (free_.compare_exchange_weak(free, free - 1, std::memory_order_acq_rel)) {
                return true;
            }
        }
        return false;
    }
    void Give() { free_.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint32_t> free_;
};

struct BridgeSettings {
    std::string_view channel; // the bus's name, the only channel a client can open
    std::uint32_t rateKbit = 0;
    Framing framing = Framing::Separated;
    std::uint32_t handshakeMs = 0; // connect to raw mode within this, or the connection ends
    std::uint32_t idleMs = 0;      // in raw mode: nothing heard for this long ends it (0: no limit)
    ClientSlots* slots = nullptr;
};

// What a session did, added up when it ends.
struct SessionCounts {
    std::uint32_t toClient = 0;   // frames written to the client
    std::uint32_t fromClient = 0; // frames the client sent onto the bus
    std::uint32_t errors = 0;     // "< error ... >" answers
    std::uint32_t overruns = 0;   // frames its port dropped while the client did not read
    std::uint32_t refused = 0;    // sends refused by a full transmit queue (wire timing)
    std::uint32_t timedOut = 0;   // ended by the handshake deadline or the idle limit
    std::uint32_t heldBack = 0;   // its frames that waited for room on the bus
};

class ClientSession {
public:
    ClientSession(SOCKET socket, const BridgeSettings& settings);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    void Start();
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Ends the session from outside: the connection is shut down.
    void Stop();
    // Waits for both threads and closes the port; the counts are final then.
    SessionCounts Join();
    // Frames bridged either way so far.
    std::uint32_t Bridged() const;
    // Whether it holds a client slot (from its `open` on).
    bool HoldsSlot() const { return holdsSlot_.load(std::memory_order_acquire); }

private:
    enum class State { NoBus, BusOpen, Raw };

    void ReadLoop();
    void WriteLoop();
    // Feeds received bytes to the message splitter; false ends the session.
    bool Consume(const char* bytes, std::size_t size);
    bool Handle(std::string_view inside);
    bool OpenBus(std::string_view name);
    bool EnterRawMode();
    // The handshake deadline and the idle limit; false when one has passed.
    bool WithinTimeLimits(ULONGLONG now);
    bool Reply(std::string_view inside);        // "< ... >" exactly (handshake)
    bool ReplyError(std::string_view text);     // "< error ... >"
    bool Write(const char* bytes, std::size_t size);

    SOCKET socket_;
    BridgeSettings settings_;
    State state_ = State::NoBus;
    int port_ = -1;
    BusPacing pacing_{-1};
    ULONGLONG connectedAt_ = 0;
    ULONGLONG lastHeard_ = 0;
    std::array<char, kMaxClientMessage> message_{};
    std::size_t messageLength_ = 0;
    bool inMessage_ = false;
    bool garbageReported_ = false;
    std::mutex writeLock_;
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> holdsSlot_{false};
    std::atomic<std::uint32_t> toClient_{0};
    std::atomic<std::uint32_t> fromClient_{0};
    std::uint32_t errors_ = 0;
    std::uint32_t refused_ = 0;
    std::uint32_t timedOut_ = 0;
    std::uint32_t overruns_ = 0;
};

} // namespace bridge
