// The frames that wait for one client of the bridge: a bounded queue that the
// bus reader and the other clients' readers fill and the client's writer
// empties. It is made once, when the client enters raw mode; no frame takes
// the heap. A frame that finds the queue full is lost to this client alone
// and counted. The queue remembers when it last went down, so that the
// bridge tells a client that pauses (a busy tool) from one that has stopped
// reading.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/hub/simhub.h"

namespace bridge {

struct QueuedFrame {
    SimFrame frame;
    std::uint64_t unixMicros; // when the bridge had it
};

// The client's side of the queue: it may take frames at once, past the
// queue, while nothing waits in it and nothing is being written (a frame of
// the bus then costs no hand-over to the client's writer thread).
class DirectWriter {
public:
    // True when it took the frames (written, or the rest kept for its writer).
    virtual bool WriteNow(const QueuedFrame* frames, std::size_t count) = 0;

protected:
    ~DirectWriter() = default;
};

class ClientQueue {
public:
    // 3 s of a 1 Mbit/s bus full of 8-byte frames (9,009 a second at 111
    // bit times) is 27,027 frames; the next power of two holds them.
    static constexpr std::size_t kDepth = 32768;

    ClientQueue();
    ~ClientQueue();
    ClientQueue(const ClientQueue&) = delete;
    ClientQueue& operator=(const ClientQueue&) = delete;

    // Hands the frames to the direct writer when the queue is empty and it
    // takes them; else adds those that fit, the others counted lost. Any
    // thread that holds no lock of the client.
    void Push(const QueuedFrame* frames, std::size_t count);
    // Takes up to `most` frames at once. The writer, under its write lock.
    std::size_t Take(QueuedFrame* out, std::size_t most);
    // Waits up to waitMs for frames, or for Wake. The writer.
    void Wait(DWORD waitMs);
    void Wake();
    bool Empty() const;
    // The client's direct writer, or null; set before the queue joins the
    // hub and cleared after it left.
    void SetDirectWriter(DirectWriter* writer) { direct_.store(writer, std::memory_order_release); }
    // Room for `count` more frames, or a client that has not taken a frame
    // for stallMs although frames waited: a sender need not wait for it.
    bool HasRoomOrStalled(std::size_t count, ULONGLONG now, ULONGLONG stallMs) const;
    // Wakes the writer for good (the session ends).
    void Close();

    std::uint32_t Lost() const;

private:
    mutable std::mutex lock_;
    HANDLE ready_; // auto-reset: set when frames come to a writer that waits, or at the close
    std::unique_ptr<std::array<QueuedFrame, kDepth>> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    ULONGLONG lastTaken_ = 0; // tick of the last Take that got frames, or of the queue's making
    bool waiting_ = false;
    std::atomic<DirectWriter*> direct_{nullptr};
    bool closed_ = false;
    std::uint32_t lost_ = 0;
};

} // namespace bridge
