// One bridge client in raw mode: its socket, its reader and writer threads,
// and its frames onto the bus through the hub and to the other clients.
#include "sim/bridge/client_session.h"

#include <algorithm>
#include <array>

#include "sim/bridge/socket_receiver.h"
#include "sim/frames/sim_frame.h"
#include "toolkit/wall_clock.h"
#include "sim/hub/simhub.h"

namespace bridge {
namespace {

constexpr std::uint32_t kPollMs = 50;  // how often a thread that waits looks at the stop request
constexpr DWORD kRawModeSettleMs = 20; // the client reads "< ok >" on its own before the first frame

// Waits until the socket can be written, for at most the poll time.
bool SocketWritable(SOCKET socket)
{
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval wait{0, static_cast<long>(kPollMs * 1000)};
    return select(0, nullptr, &ready, nullptr, &wait) == 1;
}

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

} // namespace

ClientSession::ClientSession(SOCKET socket, const BridgeSettings& settings, ClientHub& hub, int place,
                             std::shared_ptr<ClientQueue> queue, std::string_view leftover)
    : socket_(socket), settings_(settings), hub_(hub), place_(place), queue_(std::move(queue))
{
    leftoverSize_ = std::min(leftover.size(), leftover_.size());
    std::copy_n(leftover.data(), leftoverSize_, leftover_.data());
}

ClientSession::~ClientSession()
{
    Stop();
    Join();
}

void ClientSession::Start()
{
    queue_->SetDirectWriter(this);
    reader_ = std::thread([this] { ReadLoop(); });
    writer_ = std::thread([this] { WriteLoop(); });
}

void ClientSession::Stop()
{
    stopping_.store(true, std::memory_order_release);
    queue_->Close();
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
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    SessionCounts counts;
    counts.toClient = toClient_.load();
    counts.fromClient = fromClient_.load();
    counts.errors = errors_;
    counts.refused = refused_;
    counts.timedOut = timedOut_;
    counts.overruns = queue_->Lost();
    return counts;
}

std::uint32_t ClientSession::Bridged() const
{
    return toClient_.load(std::memory_order_relaxed) + fromClient_.load(std::memory_order_relaxed);
}

void ClientSession::ReadLoop()
{
    lastHeard_ = GetTickCount64();
    bool going = Consume(leftover_.data(), leftoverSize_);
    {
        SocketReceiver receiver(socket_);
        while (going && !stopping_.load(std::memory_order_acquire)) {
            switch (receiver.Receive(kPollMs)) {
            case SocketReceiver::Result::data:
                lastHeard_ = GetTickCount64();
                going = Consume(receiver.Bytes().data(), receiver.Bytes().size());
                break;
            case SocketReceiver::Result::waiting:
                going = WithinIdleLimit(GetTickCount64());
                break;
            case SocketReceiver::Result::ended:
                going = false;
                break;
            }
        }
    }
    stopping_.store(true, std::memory_order_release);
    hub_.Leave(place_); // no frame is given to this client any more
    queue_->SetDirectWriter(nullptr);
    queue_->Close();
    shutdown(socket_, SD_BOTH);
    if (writer_.joinable()) {
        writer_.join();
    }
    finished_.store(true, std::memory_order_release);
}

bool ClientSession::WithinIdleLimit(ULONGLONG now)
{
    if (settings_.idleMs != 0 && now - lastHeard_ >= settings_.idleMs) {
        ++timedOut_;
        ReplyError("idle for too long");
        return false;
    }
    return true;
}

// The client's frames of one read go out together, once the read is used up
// or the batch is full.
bool ClientSession::Consume(const char* bytes, std::size_t size)
{
    const std::size_t used = splitter_.Feed(
        bytes, size, [this](std::string_view inside) { return Handle(inside); },
        [this](StreamFault fault) {
            const bool sent = ReplyError(FaultText(fault));
            return fault == StreamFault::garbage && sent ? Next::more : Next::end;
        });
    return SendBatch() && used <= size;
}

Next ClientSession::Handle(std::string_view inside)
{
    const Command command = ParseCommand(inside);
    switch (command.kind) {
    case CommandKind::Echo:
        return SendBatch() && Reply("echo") ? Next::more : Next::end;
    case CommandKind::Open:
        return ReplyError("bus already open") ? Next::more : Next::end;
    case CommandKind::RawMode:
        return ReplyError("already in raw mode") ? Next::more : Next::end;
    case CommandKind::Send:
        if (command.error != nullptr) {
            return SendBatch() && ReplyError(command.error) ? Next::more : Next::end;
        }
        outgoing_[outgoingCount_++] = QueuedFrame{ToSimFrame(command.frame), 0};
        if (outgoingCount_ == outgoing_.size() && !SendBatch()) {
            return Next::end;
        }
        return Next::more;
    case CommandKind::Unknown:
        break;
    }
    return ReplyError("unknown command") ? Next::more : Next::end;
}

bool ClientSession::SendBatch()
{
    if (outgoingCount_ == 0) {
        return true;
    }
    const std::size_t count = outgoingCount_;
    outgoingCount_ = 0;
    if (!hub_.WaitForPeers(place_, count, stopping_)) {
        return false;
    }
    std::size_t onBus = 0; // the frames the bus took, kept in order for the other clients
    bool going = true;
    for (std::size_t i = 0; i < count && going; ++i) {
        if (!hub_.WaitForBus(stopping_)) {
            return false;
        }
        const SimSendResult sent = simhub_port_send(hub_.Port(), &outgoing_[i].frame);
        if (sent == SIM_SEND_DONE) {
            outgoing_[onBus++] = outgoing_[i];
        } else if (sent == SIM_SEND_QUEUE_FULL) {
            ++refused_;
            going = ReplyError("transmit queue full");
        } else {
            going = ReplyError("bus port lost");
        }
    }
    const std::uint64_t now = UnixMicroseconds();
    for (std::size_t i = 0; i < onBus; ++i) {
        outgoing_[i].unixMicros = now;
    }
    hub_.ToPeers(place_, outgoing_.data(), onBus);
    fromClient_.fetch_add(static_cast<std::uint32_t>(onBus), std::memory_order_relaxed);
    return going;
}

std::size_t ClientSession::Format(const QueuedFrame* frames, std::size_t count, char* out) const
{
    std::array<char, kMaxServerMessage> message{};
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const SimFrame& frame = frames[i].frame;
        const std::size_t length = (frame.flags & SIM_FRAME_ERROR) != 0
                                       ? FormatErrorFrame(message, frames[i].unixMicros, settings_.framing)
                                       : FormatFrame(message, FromSimFrame(frame), frames[i].unixMicros, settings_.framing);
        std::copy_n(message.data(), length, out + used);
        used += length;
    }
    return used;
}

// A frame for a client whose queue is empty and whose writer is idle goes to
// its socket at once, from the thread that has it. One send that does not
// wait; what the socket does not take now is the writer's to send first.
bool ClientSession::WriteNow(const QueuedFrame* frames, std::size_t count)
{
    std::unique_lock<std::mutex> lock(writeLock_, std::try_to_lock);
    if (!lock.owns_lock() || !settled_.load(std::memory_order_acquire) || carrySize_ != 0 ||
        count > ClientHub::kBatchFrames || !queue_->Empty() || stopping_.load(std::memory_order_acquire)) {
        return false;
    }
    const std::size_t size = Format(frames, count, carry_.data());
    const int sent = send(socket_, carry_.data(), static_cast<int>(size), 0);
    const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    if (sent < 0 && !WouldBlock()) {
        return false; // the connection is going: the queue takes them, as for any client
    }
    carrySize_ = size - done;
    std::copy(carry_.begin() + static_cast<std::ptrdiff_t>(done), carry_.begin() + static_cast<std::ptrdiff_t>(size),
              carry_.begin());
    toClient_.fetch_add(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
    if (carrySize_ != 0) {
        queue_->Wake();
    }
    return true;
}

void ClientSession::WriteLoop()
{
    Sleep(kRawModeSettleMs);
    settled_.store(true, std::memory_order_release);
    std::array<QueuedFrame, ClientHub::kBatchFrames> frames{};
    std::array<char, ClientHub::kBatchFrames * kMaxServerMessage> batch{};
    while (!stopping_.load(std::memory_order_acquire)) {
        std::size_t count = 0;
        {
            // The write lock is held from taking the frames to writing them,
            // so that no direct write comes between.
            std::lock_guard<std::mutex> lock(writeLock_);
            if (carrySize_ != 0) {
                if (!WriteLocked(carry_.data(), carrySize_)) {
                    break;
                }
                carrySize_ = 0;
            }
            count = queue_->Take(frames.data(), frames.size());
            if (count != 0) {
                if (!WriteLocked(batch.data(), Format(frames.data(), count, batch.data()))) {
                    break;
                }
                toClient_.fetch_add(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
            }
        }
        if (count == 0) {
            queue_->Wait(kPollMs);
        }
    }
}

bool ClientSession::Reply(std::string_view inside)
{
    std::array<char, kMaxReplyMessage> message{};
    return Write(message.data(), FormatReply(message, inside, settings_.framing == Framing::Separated));
}

bool ClientSession::ReplyError(std::string_view text)
{
    ++errors_;
    std::array<char, kMaxReplyMessage> message{};
    return Write(message.data(), FormatError(message, text, settings_.framing == Framing::Separated));
}

bool ClientSession::Write(const char* bytes, std::size_t size)
{
    std::lock_guard<std::mutex> lock(writeLock_);
    if (carrySize_ != 0) {
        if (!WriteLocked(carry_.data(), carrySize_)) {
            return false;
        }
        carrySize_ = 0;
    }
    return WriteLocked(bytes, size);
}

bool ClientSession::WriteLocked(const char* bytes, std::size_t size)
{
    while (size > 0) {
        if (stopping_.load(std::memory_order_acquire)) {
            return false;
        }
        const int sent = send(socket_, bytes, static_cast<int>(size), 0);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && WouldBlock()) {
            SocketWritable(socket_); // the client does not read: its queue fills meanwhile
        } else {
            return false;
        }
    }
    return true;
}

} // namespace bridge
