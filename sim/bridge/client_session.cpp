#include "sim/bridge/client_session.h"

#include <array>

#include "sim/frames/sim_frame.h"
#include "toolkit/wall_clock.h"
#include "simhub.h"

namespace bridge {
namespace {

constexpr std::uint32_t kPollMs = 50;    // how often the writer looks at the stop request
constexpr DWORD kRawModeSettleMs = 20;   // the client reads "< ok >" on its own before the first frame
constexpr std::size_t kBatchFrames = 32; // frames gathered into one write
constexpr std::size_t kReadSize = 1024;

// Waits until the socket can be read (or written), for at most the poll time.
bool SocketReady(SOCKET socket, bool forWrite)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval wait{0, static_cast<long>(kPollMs * 1000)};
    return select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, nullptr, &wait) == 1;
}

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

} // namespace

ClientSession::ClientSession(SOCKET socket, const BridgeSettings& settings) : socket_(socket), settings_(settings) {}

ClientSession::~ClientSession()
{
    Stop();
    Join();
}

void ClientSession::Start()
{
    // Neither thread ever blocks in the socket for long, so that a stop
    // reaches both even while the client neither reads nor writes.
    u_long nonBlocking = 1;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    reader_ = std::thread([this] { ReadLoop(); });
}

void ClientSession::Stop()
{
    stopping_.store(true, std::memory_order_release);
    shutdown(socket_, SD_BOTH); // a blocked receive or send returns
}

SessionCounts ClientSession::Join()
{
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
    SessionCounts counts;
    if (port_ >= 0) {
        counts.overruns = simhub_port_overruns(port_);
        simhub_port_close(port_);
        port_ = -1;
    }
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    counts.toClient = toClient_.load();
    counts.fromClient = fromClient_.load();
    counts.errors = errors_;
    counts.refused = refused_;
    return counts;
}

std::uint32_t ClientSession::Bridged() const
{
    return toClient_.load(std::memory_order_relaxed) + fromClient_.load(std::memory_order_relaxed);
}

void ClientSession::ReadLoop()
{
    if (Reply("hi")) {
        std::array<char, kReadSize> bytes{};
        while (!stopping_.load(std::memory_order_acquire)) {
            if (!SocketReady(socket_, false)) {
                continue;
            }
            const int got = recv(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (got < 0 && WouldBlock()) {
                continue;
            }
            if (got <= 0 || !Consume(bytes.data(), static_cast<std::size_t>(got))) {
                break;
            }
        }
    }
    stopping_.store(true, std::memory_order_release);
    shutdown(socket_, SD_BOTH);
    if (writer_.joinable()) {
        writer_.join();
    }
    finished_.store(true, std::memory_order_release);
}

// Messages run from '<' to '>' and may come split over reads or several in
// one. Text between messages other than white space is answered with one
// error per run of it; a message longer than the limit ends the session.
bool ClientSession::Consume(const char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (!inMessage_) {
            if (c == '<') {
                inMessage_ = true;
                messageLength_ = 0;
                garbageReported_ = false;
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && !garbageReported_) {
                garbageReported_ = true;
                if (!ReplyError("expected '<'")) {
                    return false;
                }
            }
            continue;
        }
        if (c == '>') {
            inMessage_ = false;
            if (!Handle(std::string_view(message_.data(), messageLength_))) {
                return false;
            }
            continue;
        }
        if (c == '<' || messageLength_ == message_.size()) {
            ReplyError(c == '<' ? "message not closed" : "message too long");
            return false;
        }
        message_[messageLength_++] = c;
    }
    return true;
}

bool ClientSession::Handle(std::string_view inside)
{
    const Command command = ParseCommand(inside);
    switch (command.kind) {
    case CommandKind::Echo:
        return Reply("echo");
    case CommandKind::Open:
        if (state_ != State::NoBus) {
            return ReplyError("bus already open");
        }
        if (command.argument != settings_.channel) {
            return ReplyError("no such bus");
        }
        state_ = State::BusOpen;
        return Reply("ok");
    case CommandKind::RawMode:
        if (state_ == State::NoBus) {
            return ReplyError("no bus open");
        }
        if (state_ == State::Raw) {
            return ReplyError("already in raw mode");
        }
        return EnterRawMode();
    case CommandKind::Send: {
        if (state_ != State::Raw) {
            return ReplyError("not in raw mode");
        }
        if (command.error != nullptr) {
            return ReplyError(command.error);
        }
        const SimFrame frame = ToSimFrame(command.frame);
        const int sent = simhub_port_transmit(port_, &frame);
        if (sent == SIM_SEND_DONE) {
            fromClient_.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        if (sent == SIM_SEND_QUEUE_FULL) {
            ++refused_;
            return ReplyError("transmit queue full");
        }
        return ReplyError("bus port lost");
    }
    case CommandKind::Unknown:
        break;
    }
    return ReplyError("unknown command");
}

bool ClientSession::EnterRawMode()
{
    port_ = simhub_port_open("kovrane-bridge");
    if (port_ < 0) {
        ReplyError("no free bus port");
        return false;
    }
    simhub_port_set_rate(port_, settings_.rateKbit);
    simhub_port_take_error_frames(port_, 1); // written to the client as "< error ... >"
    if (!Reply("ok")) {
        return false;
    }
    state_ = State::Raw;
    writer_ = std::thread([this] { WriteLoop(); });
    return true;
}

void ClientSession::WriteLoop()
{
    Sleep(kRawModeSettleMs);
    std::array<char, kBatchFrames * kMaxServerMessage> batch{};
    std::array<char, kMaxServerMessage> message{};
    while (!stopping_.load(std::memory_order_acquire)) {
        SimFrame frame{};
        if (simhub_port_receive(port_, &frame, kPollMs) != 1) {
            continue;
        }
        std::size_t used = 0;
        std::uint32_t frames = 0;
        do {
            const std::size_t length = (frame.flags & SIM_FRAME_ERROR) != 0
                                           ? FormatErrorFrame(message, UnixMicroseconds(), settings_.framing)
                                           : FormatFrame(message, FromSimFrame(frame), UnixMicroseconds(), settings_.framing);
            std::copy_n(message.data(), length, batch.data() + used);
            used += length;
            ++frames;
        } while (frames < kBatchFrames && simhub_port_receive(port_, &frame, 0) == 1);
        if (!Write(batch.data(), used)) {
            break;
        }
        toClient_.fetch_add(frames, std::memory_order_relaxed);
    }
}

bool ClientSession::Reply(std::string_view inside)
{
    std::array<char, kMaxServerMessage> message{};
    const bool separated = state_ == State::Raw && settings_.framing == Framing::Separated;
    return Write(message.data(), FormatReply(message, inside, separated));
}

bool ClientSession::ReplyError(std::string_view text)
{
    ++errors_;
    std::array<char, kMaxServerMessage> message{};
    const bool separated = state_ == State::Raw && settings_.framing == Framing::Separated;
    return Write(message.data(), FormatError(message, text, separated));
}

bool ClientSession::Write(const char* bytes, std::size_t size)
{
    std::lock_guard<std::mutex> lock(writeLock_);
    while (size > 0) {
        if (stopping_.load(std::memory_order_acquire)) {
            return false;
        }
        const int sent = send(socket_, bytes, static_cast<int>(size), 0);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && WouldBlock()) {
            SocketReady(socket_, true); // the client does not read: this port fills meanwhile
        } else {
            return false;
        }
    }
    return true;
}

} // namespace bridge
