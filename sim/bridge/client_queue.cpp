// One client's bounded queue of frames in the bridge, and its hand-over to the
// client's writer.
#include "sim/bridge/client_queue.h"

namespace bridge {

ClientQueue::ClientQueue()
    : ready_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), ring_(std::make_unique<std::array<QueuedFrame, kDepth>>()),
      lastTaken_(GetTickCount64())
{
}

ClientQueue::~ClientQueue()
{
    if (ready_ != nullptr) {
        CloseHandle(ready_);
    }
}

void ClientQueue::Push(const QueuedFrame* frames, std::size_t count)
{
    DirectWriter* direct = direct_.load(std::memory_order_acquire);
    // Frames may pass the queue only while it is empty, or they would overtake earlier ones. lock_
    // is not held here because WriteNow calls Empty, which takes it.
    if (direct != nullptr && Empty() && direct->WriteNow(frames, count)) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            return;
        }
        // The ring wraps: with head_ 32766 and count_ 3 the next frame lands in slot 1. With 500
        // places free, a batch of 512 stores 500 and adds 12 to lost_.
        std::size_t i = 0;
        for (; i < count && count_ < kDepth; ++i) {
            (*ring_)[(head_ + count_) % kDepth] = frames[i];
            ++count_;
        }
        lost_ += static_cast<std::uint32_t>(count - i);
        wake = waiting_ && i != 0;
    }
    if (wake) {
        SetEvent(ready_);
    }
}

std::size_t ClientQueue::Take(QueuedFrame* out, std::size_t most)
{
    std::lock_guard<std::mutex> guard(lock_);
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

void ClientQueue::Wait(DWORD waitMs)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (count_ != 0 || closed_) {
            return;
        }
        // Set under the lock that checked count_, so a Push either came earlier and was seen, or
        // comes later and sets the event. The event stays set until a wait consumes it, so a Push
        // just before the wait below still ends it.
        waiting_ = true; // only the writer waits; a Push that finds it waiting sets the event
    }
    WaitForSingleObject(ready_, waitMs);
    std::lock_guard<std::mutex> guard(lock_);
    waiting_ = false;
}

void ClientQueue::Wake()
{
    SetEvent(ready_);
}

bool ClientQueue::Empty() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return count_ == 0;
}

bool ClientQueue::HasRoomOrStalled(std::size_t count, ULONGLONG now, ULONGLONG stallMs) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // A closed queue drops what it is given, so nobody waits for it. With 32300 frames queued, 468
    // places are left, and a batch of 512 has room once 44 more are taken.
    return closed_ || kDepth - count_ >= count || now - lastTaken_ >= stallMs;
}

void ClientQueue::Close()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only Push is refused from here on; Take still hands out what is queued.
        closed_ = true;
    }
    SetEvent(ready_);
}

std::uint32_t ClientQueue::Lost() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

} // namespace bridge
