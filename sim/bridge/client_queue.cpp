#include "sim/bridge/client_queue.h"

namespace bridge {

ClientQueue::ClientQueue() : ring_(std::make_unique<std::array<QueuedFrame, kDepth>>()), lastTaken_(GetTickCount64())
{
}

void ClientQueue::Push(const QueuedFrame* frames, std::size_t count)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            return;
        }
        std::size_t i = 0;
        for (; i < count && count_ < kDepth; ++i) {
            (*ring_)[(head_ + count_) % kDepth] = frames[i];
            ++count_;
        }
        lost_ += static_cast<std::uint32_t>(count - i);
        wake = waiting_ && i != 0;
    }
    if (wake) {
        ready_.notify_one();
    }
}

std::size_t ClientQueue::Take(QueuedFrame* out, std::size_t most, DWORD waitMs)
{
    std::unique_lock<std::mutex> guard(lock_);
    if (count_ == 0 && !closed_) {
        waiting_ = true;
        ready_.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return count_ != 0 || closed_; });
        waiting_ = false;
    }
    std::size_t taken = 0;
    for (; taken < most && count_ != 0; ++taken) {
        out[taken] = (*ring_)[head_];
        head_ = (head_ + 1) % kDepth;
        --count_;
    }
    if (taken != 0 || count_ == 0) {
        lastTaken_ = GetTickCount64(); // an empty queue is never a stalled one
    }
    return taken;
}

bool ClientQueue::HasRoomOrStalled(std::size_t count, ULONGLONG now, ULONGLONG stallMs) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return closed_ || kDepth - count_ >= count || now - lastTaken_ >= stallMs;
}

void ClientQueue::Close()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::uint32_t ClientQueue::Lost() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

} // namespace bridge
