// A client socket's receive in the bridge: one overlapped receive of up to
// 64 KB at a time, waited for on its own event. A receive that has data takes
// it at once; one that has to wait costs a single wait, with no select and no
// second receive to find out that nothing had come (each of those is a round
// trip to the wine server, and a client's request waits for all of them).
#pragma once

#include <winsock2.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace bridge {

class SocketReceiver {
public:
    static constexpr std::size_t kReadSize = 64 * 1024;

    enum class Result {
        data,    // bytes came: Bytes() has them
        waiting, // nothing yet within the wait; the receive stays pending
        ended,   // the client closed the connection, or it failed
    };

    explicit SocketReceiver(SOCKET socket);
    // A receive still pending is cancelled and waited for: it writes into this.
    ~SocketReceiver();
    SocketReceiver(const SocketReceiver&) = delete;
    SocketReceiver& operator=(const SocketReceiver&) = delete;

    // Starts a receive unless one is pending, and waits up to waitMs for it.
    Result Receive(DWORD waitMs);
    // The bytes of the last receive that gave data.
    std::string_view Bytes() const { return {bytes_.data(), size_}; }

private:
    SOCKET socket_;
    WSAOVERLAPPED overlapped_{};
    bool pending_ = false;
    std::size_t size_ = 0;
    std::array<char, kReadSize> bytes_{};
};

} // namespace bridge
