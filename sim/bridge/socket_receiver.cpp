// A client socket's overlapped receive in the bridge.
#include "sim/bridge/socket_receiver.h"

namespace bridge {

// Keeps at most one WSARecv in flight on a socket and turns its outcome into data, waiting or
// ended. Receive starts one, or goes on waiting for the one that pending_ marks; the destructor
// cancels it and waits it out before closing the event. If the event could not be created, Receive
// answers ended at once.
SocketReceiver::SocketReceiver(SOCKET socket) : socket_(socket)
{
    overlapped_.hEvent = WSACreateEvent();
}

SocketReceiver::~SocketReceiver()
{
    if (pending_) {
        CancelIoEx(reinterpret_cast<HANDLE>(socket_), &overlapped_);
        DWORD got = 0;
        DWORD flags = 0;
        WSAGetOverlappedResult(socket_, &overlapped_, &got, TRUE, &flags);
    }
    if (overlapped_.hEvent != WSA_INVALID_EVENT) {
        WSACloseEvent(overlapped_.hEvent);
    }
}

SocketReceiver::Result SocketReceiver::Receive(DWORD waitMs)
{
    if (overlapped_.hEvent == WSA_INVALID_EVENT) {
        return Result::ended;
    }
    DWORD got = 0;
    DWORD flags = 0;
    if (!pending_) {
        WSABUF buffer{static_cast<ULONG>(bytes_.size()), bytes_.data()};
        if (WSARecv(socket_, &buffer, 1, &got, &flags, &overlapped_, nullptr) == 0) {
            size_ = got;
            return got != 0 ? Result::data : Result::ended;
        }
        if (WSAGetLastError() != WSA_IO_PENDING) {
            return Result::ended;
        }
        pending_ = true;
    }
    // On a time-out pending_ stays true, so the next call skips WSARecv and waits for the same
    // receive, which still writes into bytes_.
    if (WaitForSingleObject(overlapped_.hEvent, waitMs) != WAIT_OBJECT_0) {
        return Result::waiting;
    }
    pending_ = false;
    if (!WSAGetOverlappedResult(socket_, &overlapped_, &got, FALSE, &flags) || got == 0) {
        return Result::ended;
    }
    size_ = got;
    return Result::data;
}

} // namespace bridge
