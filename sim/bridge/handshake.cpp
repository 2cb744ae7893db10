// The bridge's connections before raw mode, served by the accepting thread.
// It waits in select over every connection at once: the set is sized for them
// (the system's fd_set takes FD_SETSIZE sockets, 64 unless the user of the
// header asks for more, as here).
#define FD_SETSIZE 1100
#include "sim/bridge/handshake.h"

#include <cstdio>

static_assert(bridge::Handshakes::kMaxPending + 1 <= FD_SETSIZE, "the listener and every connection fit one wait");

namespace bridge {
namespace {

constexpr std::size_t kReadSize = ClientSession::kMaxLeftover;
constexpr std::uint32_t kRefusalNotices = 16; // refused bus names told on standard error, then no more
constexpr std::size_t kShownNameLength = 63;  // of a name a client asked for

std::uint32_t refusalNotices = 0;

// A name as a client sent it, for messages: at most kShownNameLength
// characters, each one that does not print as '?'.
struct ShownName {
    std::array<char, kShownNameLength + 1> text{};
    explicit ShownName(std::string_view name)
    {
        const std::size_t length = name.size() < kShownNameLength ? name.size() : kShownNameLength;
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
    }
};

// One send of a short answer; a connection that cannot take a few bytes now
// is not worth waiting for.
bool SendAll(SOCKET socket, const char* bytes, std::size_t size)
{
    return send(socket, bytes, static_cast<int>(size), 0) == static_cast<int>(size);
}

} // namespace

Handshakes::~Handshakes()
{
    while (pendingCount_ != 0) {
        Drop(pendingCount_ - 1, true);
    }
}

void Handshakes::Add(SOCKET socket)
{
    if (pendingCount_ == kMaxPending) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < pendingCount_; ++i) {
            if (pending_[i].order < pending_[oldest].order) {
                oldest = i;
            }
        }
        Drop(oldest, true); // the oldest that never opened gives way; no thread to wait for
    }
    Pending& connection = pending_[pendingCount_++];
    connection = Pending{};
    connection.socket = socket;
    connection.connectedAt = GetTickCount64();
    connection.order = ++accepted_;
    if (!Reply(connection, "hi")) {
        Drop(pendingCount_ - 1, true);
    }
}

void Handshakes::Drop(std::size_t index, bool close)
{
    if (close) {
        closesocket(pending_[index].socket);
    }
    pending_[index] = std::move(pending_[pendingCount_ - 1]);
    pending_[pendingCount_ - 1] = Pending{};
    --pendingCount_;
}

bool Handshakes::Serve(SOCKET listener, std::uint32_t waitMs)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        FD_SET(pending_[i].socket, &readable);
    }
    timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000 * 1000)};
    if (select(0, &readable, nullptr, nullptr, &wait) == SOCKET_ERROR) {
        FD_ZERO(&readable);
    }
    const ULONGLONG now = GetTickCount64();
    for (std::size_t i = pendingCount_; i-- > 0;) {
        Pending& connection = pending_[i];
        if (ready_ == nullptr && FD_ISSET(connection.socket, &readable)) {
            const Outcome outcome = ReadFrom(connection);
            if (outcome != Outcome::stays) {
                Drop(i, outcome == Outcome::ends); // a session in raw mode has the socket now
                continue;
            }
        }
        if (settings_.handshakeMs != 0 && now - connection.connectedAt >= settings_.handshakeMs) {
            ++counts_.timedOut;
            ReplyError(connection, "handshake not completed in time");
            Drop(i, true);
        }
    }
    return FD_ISSET(listener, &readable) != 0;
}

std::unique_ptr<ClientSession> Handshakes::TakeReady()
{
    return std::move(ready_);
}

Handshakes::Outcome Handshakes::ReadFrom(Pending& connection)
{
    std::array<char, kReadSize> bytes{};
    const int got = recv(connection.socket, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        return Outcome::stays;
    }
    if (got <= 0) {
        return Outcome::ends;
    }
    const auto size = static_cast<std::size_t>(got);
    const std::size_t used = connection.splitter.Feed(
        bytes.data(), size, [&](std::string_view inside) { return Handle(connection, inside); },
        [&](StreamFault fault) {
            const bool sent = ReplyError(connection, FaultText(fault));
            return fault == StreamFault::garbage && sent ? Next::more : Next::end;
        });
    if (connection.place >= 0) {
        // What came after "< rawmode >" in the same read is the session's.
        ready_ = std::make_unique<ClientSession>(connection.socket, settings_, hub_, connection.place,
                                                 std::move(connection.queue),
                                                 std::string_view(bytes.data() + used, size - used));
        return Outcome::rawMode;
    }
    return used == size ? Outcome::stays : Outcome::ends;
}

Next Handshakes::Handle(Pending& connection, std::string_view inside)
{
    const Command command = ParseCommand(inside);
    switch (command.kind) {
    case CommandKind::Echo:
        return Reply(connection, "echo") ? Next::more : Next::end;
    case CommandKind::Open:
        if (connection.busOpen) {
            return ReplyError(connection, "bus already open") ? Next::more : Next::end;
        }
        if (command.argument != settings_.channel) {
            const ShownName asked(command.argument);
            std::array<char, kMaxReplyMessage> text{};
            std::snprintf(text.data(), text.size(), "no such bus '%s', this bridge serves '%.*s'", asked.text.data(),
                          static_cast<int>(settings_.channel.size()), settings_.channel.data());
            if (refusalNotices++ < kRefusalNotices) {
                std::fprintf(stderr, "kovrane-bridge: a client asked for bus '%s'; this bridge serves '%.*s'\n",
                             asked.text.data(), static_cast<int>(settings_.channel.size()), settings_.channel.data());
                std::fflush(stderr);
            }
            return ReplyError(connection, text.data()) ? Next::more : Next::end;
        }
        connection.busOpen = true;
        return Reply(connection, "ok") ? Next::more : Next::end;
    case CommandKind::RawMode: {
        if (!connection.busOpen) {
            return ReplyError(connection, "no bus open") ? Next::more : Next::end;
        }
        auto queue = std::make_shared<ClientQueue>();
        const int place = hub_.Join(queue);
        if (place < 0) {
            ReplyError(connection, "too many clients");
            return Next::end;
        }
        if (!Reply(connection, "ok")) {
            hub_.Leave(place);
            return Next::end;
        }
        connection.place = place;
        connection.queue = std::move(queue);
        return Next::pause; // the rest of the read is the session's
    }
    case CommandKind::Send:
        return ReplyError(connection, "not in raw mode") ? Next::more : Next::end;
    case CommandKind::Unknown:
        break;
    }
    return ReplyError(connection, "unknown command") ? Next::more : Next::end;
}

bool Handshakes::Reply(Pending& connection, std::string_view inside)
{
    std::array<char, kMaxReplyMessage> message{};
    return SendAll(connection.socket, message.data(), FormatReply(message, inside, false));
}

bool Handshakes::ReplyError(Pending& connection, std::string_view text)
{
    ++counts_.errors;
    std::array<char, kMaxReplyMessage> message{};
    return SendAll(connection.socket, message.data(), FormatError(message, text, false));
}

} // namespace bridge
