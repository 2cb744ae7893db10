// One bridge client: its socket, its protocol state, its bus port and its
// reader and writer threads.
#include "sim/bridge/client_session.h"

#include <array>
#include <cstdio>

#include "sim/attach/bus_attach.h"
#include "sim/frames/sim_frame.h"
#include "toolkit/wall_clock.h"
#include "sim/hub/simhub.h"

namespace bridge {
namespace {

constexpr std::uint32_t kPollMs = 50;    // how often the writer looks at the stop request
constexpr DWORD kRawModeSettleMs = 20;   // the client reads "< ok >" on its own before the first frame
constexpr std::size_t kBatchFrames = 32; // frames gathered into one write
constexpr std::size_t kReadSize = 1024;
constexpr DWORD kFreeSlotWaitMs = 500;   // at `open`: how long to wait for a session that is ending
constexpr DWORD kFreeSlotPollMs = 10;
constexpr std::uint32_t kRefusalNotices = 16; // refused bus names told on standard error, then no more
constexpr std::size_t kShownNameLength = 63;  // of a name a client asked for

std::atomic<std::uint32_t> refusalNotices{0};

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
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    counts.toClient = toClient_.load();
    counts.fromClient = fromClient_.load();
    counts.errors = errors_;
    counts.refused = refused_;
    counts.timedOut = timedOut_;
    counts.overruns = overruns_;
    counts.heldBack = pacing_.HeldBack();
    return counts;
}

std::uint32_t ClientSession::Bridged() const
{
    return toClient_.load(std::memory_order_relaxed) + fromClient_.load(std::memory_order_relaxed);
}

void ClientSession::ReadLoop()
{
    connectedAt_ = GetTickCount64();
    lastHeard_ = connectedAt_;
    if (Reply("hi")) {
        std::array<char, kReadSize> bytes{};
        while (!stopping_.load(std::memory_order_acquire)) {
            if (!WithinTimeLimits(GetTickCount64())) {
                break;
            }
            if (!SocketReady(socket_, false)) {
                continue;
            }
            const int got = recv(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (got < 0 && WouldBlock()) {
                continue;
            }
            lastHeard_ = GetTickCount64();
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
    // The port and the slot go back at once, so that a client that comes
    // right after finds them free.
    if (port_ >= 0) {
        overruns_ = simhub_port_overruns(port_);
        simhub_port_close(port_);
        port_ = -1;
    }
    if (holdsSlot_.exchange(false, std::memory_order_acq_rel)) {
        settings_.slots->Give();
    }
    finished_.store(true, std::memory_order_release);
}

bool ClientSession::WithinTimeLimits(ULONGLONG now)
{
    if (state_ != State::Raw && settings_.handshakeMs != 0 && now - connectedAt_ >= settings_.handshakeMs) {
        ++timedOut_;
        ReplyError("handshake not completed in time");
        return false;
    }
    if (state_ == State::Raw && settings_.idleMs != 0 && now - lastHeard_ >= settings_.idleMs) {
        ++timedOut_;
        ReplyError("idle for too long");
        return false;
    }
    return true;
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
        return OpenBus(command.argument);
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
        if (!pacing_.WaitForRoom(stopping_)) {
            return false;
        }
        const SimFrame frame = ToSimFrame(command.frame);
        const int sent = simhub_port_send(port_, &frame);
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

// A refused name is answered with the name served, and told on the bridge's
// own output too, where the one who runs it looks.
bool ClientSession::OpenBus(std::string_view name)
{
    if (name != settings_.channel) {
        const ShownName asked(name);
        std::array<char, kMaxReplyMessage> text{};
        std::snprintf(text.data(), text.size(), "no such bus '%s', this bridge serves '%.*s'", asked.text.data(),
                      static_cast<int>(settings_.channel.size()), settings_.channel.data());
        if (refusalNotices.fetch_add(1, std::memory_order_relaxed) < kRefusalNotices) {
            std::fprintf(stderr, "kovrane-bridge: a client asked for bus '%s'; this bridge serves '%.*s'\n",
                         asked.text.data(), static_cast<int>(settings_.channel.size()), settings_.channel.data());
            std::fflush(stderr);
        }
        return ReplyError(text.data());
    }
    // A client that has just dropped may not be noticed yet: give its
    // session a moment to end before this one is refused.
    bool taken = settings_.slots->TryTake();
    for (DWORD waited = 0; !taken && waited < kFreeSlotWaitMs; waited += kFreeSlotPollMs) {
        Sleep(kFreeSlotPollMs);
        taken = settings_.slots->TryTake();
    }
    if (!taken) {
        ReplyError("too many clients");
        return false;
    }
    holdsSlot_.store(true, std::memory_order_release);
    state_ = State::BusOpen;
    return Reply("ok");
}

bool ClientSession::EnterRawMode()
{
    port_ = simhub_port_open("kovrane-bridge");
    if (port_ < 0) {
        // The client hears the reason, the one who runs the bridge also its holders.
        std::array<char, SIMHUB_REFUSAL_SIZE> why{};
        simhub_port_open_refusal(why.data(), static_cast<std::uint32_t>(why.size()));
        ReportRefusedOpen();
        const std::string_view reason(why.data());
        ReplyError(reason.empty() ? std::string_view("no free bus port") : reason.substr(0, reason.find(':')));
        return false;
    }
    pacing_ = BusPacing(port_);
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
    std::array<char, kMaxReplyMessage> message{};
    const bool separated = state_ == State::Raw && settings_.framing == Framing::Separated;
    return Write(message.data(), FormatReply(message, inside, separated));
}

bool ClientSession::ReplyError(std::string_view text)
{
    ++errors_;
    std::array<char, kMaxReplyMessage> message{};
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
