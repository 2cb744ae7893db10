// The floors of the bridge's figures, as wine processes like the bridge
// (quality/bench/bridge_bench.py starts them):
//  - a TCP relay: the first connection's bytes go to the second one, read
//    up to 64 KB at a time, nothing parsed;
//  - a TCP echo: each read's bytes go back to the sender.
// Each listens on a free loopback port, prints "listening on PORT", serves
// one run and ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <array>
#include <cstdio>

#include "quality/bench/measurements.h"

namespace {

constexpr int kReadSize = 64 * 1024;

SOCKET ListenOnLoopback()
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "kovrane-bench: cannot listen on loopback (%d)\n", WSAGetLastError());
        return INVALID_SOCKET;
    }
    std::printf("listening on %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);
    return listener;
}

SOCKET AcceptOne(SOCKET listener)
{
    SOCKET client = accept(listener, nullptr, nullptr);
    BOOL noDelay = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return client;
}

bool SendAll(SOCKET socket, const char* bytes, int size)
{
    while (size > 0) {
        const int sent = send(socket, bytes, size, 0);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= sent;
    }
    return true;
}

// Copies what `from` sends to `to` until `from` closes.
void Pass(SOCKET from, SOCKET to)
{
    static std::array<char, kReadSize> bytes{};
    for (;;) {
        const int got = recv(from, bytes.data(), kReadSize, 0);
        if (got <= 0 || !SendAll(to, bytes.data(), got)) {
            return;
        }
    }
}

template <typename Serve>
int WithWinsock(Serve serve)
{
    WSADATA winsock{};
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        return 1;
    }
    const int result = serve();
    WSACleanup();
    return result;
}

} // namespace

int RunTcpRelay()
{
    return WithWinsock([] {
        const SOCKET listener = ListenOnLoopback();
        if (listener == INVALID_SOCKET) {
            return 1;
        }
        const SOCKET source = AcceptOne(listener);
        const SOCKET sink = AcceptOne(listener);
        Pass(source, sink);
        closesocket(source);
        closesocket(sink);
        closesocket(listener);
        return 0;
    });
}

int RunTcpEcho()
{
    return WithWinsock([] {
        const SOCKET listener = ListenOnLoopback();
        if (listener == INVALID_SOCKET) {
            return 1;
        }
        const SOCKET client = AcceptOne(listener);
        Pass(client, client);
        closesocket(client);
        closesocket(listener);
        return 0;
    });
}
