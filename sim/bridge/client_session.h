// One client of the bridge: its TCP connection, its state in the socketcand
// protocol and, once it is in raw mode, its own port on the simulated bus.
// A session runs on two threads of its own: one reads the client's commands,
// one writes the bus's frames to the client. A client that stops reading
// blocks only its writer; its port then overruns, and the bus goes on.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "sim/bridge/socketcand_text.h"

namespace bridge {

struct BridgeSettings {
    std::string_view channel; // the bus's name, the only channel a client can open
    std::uint32_t rateKbit = 0;
    Framing framing = Framing::Separated;
};

// What a session did, added up when it ends.
struct SessionCounts {
    std::uint32_t toClient = 0;   // frames written to the client
    std::uint32_t fromClient = 0; // frames the client sent onto the bus
    std::uint32_t errors = 0;     // "< error ... >" answers
    std::uint32_t overruns = 0;   // frames its port dropped while the client did not read
    std::uint32_t refused = 0;    // sends refused by a full transmit queue (wire timing)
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

private:
    enum class State { NoBus, BusOpen, Raw };

    void ReadLoop();
    void WriteLoop();
    // Feeds received bytes to the message splitter; false ends the session.
    bool Consume(const char* bytes, std::size_t size);
    bool Handle(std::string_view inside);
    bool EnterRawMode();
    bool Reply(std::string_view inside);        // "< ... >" exactly (handshake)
    bool ReplyError(std::string_view text);     // "< error ... >"
    bool Write(const char* bytes, std::size_t size);

    SOCKET socket_;
    BridgeSettings settings_;
    State state_ = State::NoBus;
    int port_ = -1;
    std::array<char, kMaxClientMessage> message_{};
    std::size_t messageLength_ = 0;
    bool inMessage_ = false;
    bool garbageReported_ = false;
    std::mutex writeLock_;
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint32_t> toClient_{0};
    std::atomic<std::uint32_t> fromClient_{0};
    std::uint32_t errors_ = 0;
    std::uint32_t refused_ = 0;
};

} // namespace bridge
