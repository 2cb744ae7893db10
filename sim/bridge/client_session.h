// One client of the bridge in raw mode: its TCP connection, its queue of
// frames in the bridge's client hub, and two threads of its own. The reader
// takes up to 64 KB from the socket at a time with one overlapped receive
// that it waits for (socket_receiver), sends the client's frames onto the bus and to
// the other clients in batches, and answers its commands. The writer takes up
// to 512 frames from the queue at a time and writes them with one send. A
// client that stops reading blocks only its writer: its queue fills and then
// loses its own frames, counted.
#pragma once

#include <winsock2.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "sim/bridge/client_hub.h"
#include "sim/bridge/client_queue.h"
#include "sim/bridge/message_splitter.h"
#include "sim/bridge/socketcand_text.h"

namespace bridge {

struct BridgeSettings {
    std::string_view channel; // the bus's name, the only channel a client can open
    std::uint32_t rateKbit = 0;
    Framing framing = Framing::Separated;
    std::uint32_t handshakeMs = 0; // connect to raw mode within this, or the connection ends
    std::uint32_t idleMs = 0;      // in raw mode: nothing heard for this long ends it (0: no limit)
};

// What a session did, added up when it ends.
struct SessionCounts {
    std::uint32_t toClient = 0;   // frames written to the client
    std::uint32_t fromClient = 0; // frames the client sent onto the bus
    std::uint32_t errors = 0;     // "< error ... >" answers
    std::uint32_t overruns = 0;   // frames lost to its full queue while it did not read
    std::uint32_t refused = 0;    // sends refused by a full transmit queue (wire timing)
    std::uint32_t timedOut = 0;   // ended by the handshake deadline or the idle limit
    std::uint32_t heldBack = 0;   // its frames that waited for room on the bus
    void Add(const SessionCounts& other)
    {
        toClient += other.toClient;
        fromClient += other.fromClient;
        errors += other.errors;
        overruns += other.overruns;
        refused += other.refused;
        timedOut += other.timedOut;
        heldBack += other.heldBack;
    }
};

class ClientSession final : private DirectWriter {
public:
    static constexpr std::size_t kMaxLeftover = 4096; // bytes of the handshake's last read after "< rawmode >"

    // Takes the socket of a client that has just entered raw mode, with the
    // bytes that came after its "< rawmode >", and its place in the hub.
    ClientSession(SOCKET socket, const BridgeSettings& settings, ClientHub& hub, int place,
                  std::shared_ptr<ClientQueue> queue, std::string_view leftover);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    void Start();
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Ends the session from outside: the connection is shut down.
    void Stop();
    // Waits for both threads; the counts are final then.
    SessionCounts Join();
    // Frames bridged either way so far.
    std::uint32_t Bridged() const;

private:
    void ReadLoop();
    void WriteLoop();
    bool Consume(const char* bytes, std::size_t size);
    Next Handle(std::string_view inside);
    // Sends the frames gathered from the client onto the bus and to the others.
    bool SendBatch();
    bool WithinIdleLimit(ULONGLONG now);
    bool Reply(std::string_view inside);
    bool ReplyError(std::string_view text);
    bool Write(const char* bytes, std::size_t size);
    bool WriteLocked(const char* bytes, std::size_t size); // under writeLock_
    // Formats frames as the client gets them; returns the bytes.
    std::size_t Format(const QueuedFrame* frames, std::size_t count, char* out) const;
    bool WriteNow(const QueuedFrame* frames, std::size_t count) override;

    SOCKET socket_;
    BridgeSettings settings_;
    ClientHub& hub_;
    int place_;
    std::shared_ptr<ClientQueue> queue_;
    std::array<char, kMaxLeftover> leftover_{};
    std::size_t leftoverSize_ = 0;
    ULONGLONG lastHeard_ = 0;
    MessageSplitter splitter_;
    std::array<QueuedFrame, ClientHub::kBatchFrames> outgoing_{};
    std::size_t outgoingCount_ = 0;
    std::mutex writeLock_;
    // What a direct write left unsent, for the writer thread to send first (under writeLock_).
    std::array<char, ClientHub::kBatchFrames * kMaxServerMessage> carry_{};
    std::size_t carrySize_ = 0;
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> settled_{false}; // the client has had "< ok >" alone: frames may follow
    std::atomic<std::uint32_t> toClient_{0};
    std::atomic<std::uint32_t> fromClient_{0};
    std::uint32_t errors_ = 0;
    std::uint32_t refused_ = 0;
    std::uint32_t timedOut_ = 0;
};

} // namespace bridge
