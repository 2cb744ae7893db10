// The connections of the bridge before raw mode, served by the thread that
// accepts them, with no thread of their own: each is greeted ("< hi >"), its
// "< open NAME >" and "< rawmode >" are read and answered, and a connection
// that is not in raw mode within the handshake time is told so and closed.
// Up to kMaxPending connections wait at once; a newer one makes the oldest
// give way, so that a storm of connections that never open costs a client
// that completes its handshake nothing but a turn of the loop. A connection
// that enters raw mode becomes a ClientSession with a place in the hub.
#pragma once

#include <winsock2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "sim/bridge/client_hub.h"
#include "sim/bridge/client_session.h"
#include "sim/bridge/message_splitter.h"

namespace bridge {

class Handshakes {
public:
    static constexpr std::size_t kMaxPending = 1024;

    Handshakes(const BridgeSettings& settings, ClientHub& hub) : settings_(settings), hub_(hub) {}
    ~Handshakes();
    Handshakes(const Handshakes&) = delete;
    Handshakes& operator=(const Handshakes&) = delete;

    // Takes a new connection, greets it.
    void Add(SOCKET socket);
    // Waits up to waitMs for the listener or a connection to be readable;
    // answers whether the listener is. Reads and answers the connections
    // that are, and ends those past their time. A connection that enters raw
    // mode waits in TakeReady() (one per call).
    bool Serve(SOCKET listener, std::uint32_t waitMs);

    // A connection that entered raw mode, or null; the caller starts it.
    std::unique_ptr<ClientSession> TakeReady();
    // What the connections that ended here did.
    const SessionCounts& Counts() const { return counts_; }

private:
    struct Pending {
        SOCKET socket = INVALID_SOCKET;
        ULONGLONG connectedAt = 0;
        std::uint64_t order = 0;
        bool busOpen = false;
        MessageSplitter splitter;
        int place = -1; // in the hub, once it entered raw mode
        std::shared_ptr<ClientQueue> queue;
    };
    enum class Outcome { stays, ends, rawMode };
    // Reads what came and answers it.
    Outcome ReadFrom(Pending& connection);
    Next Handle(Pending& connection, std::string_view inside);
    bool Reply(Pending& connection, std::string_view inside);
    bool ReplyError(Pending& connection, std::string_view text);
    void Drop(std::size_t index, bool close);

    BridgeSettings settings_;
    ClientHub& hub_;
    std::array<Pending, kMaxPending> pending_{};
    std::size_t pendingCount_ = 0; // the first pendingCount_ entries are in use
    std::uint64_t accepted_ = 0;
    std::unique_ptr<ClientSession> ready_;
    SessionCounts counts_;
};

} // namespace bridge
