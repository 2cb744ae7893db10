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
#include <condition_variable>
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

class ClientQueue {
public:
    // 3 s of a 1 Mbit/s bus full of 8-byte frames (9,009 a second at 111
    // bit times) is 27,027 frames; the next power of two holds them.
    static constexpr std::size_t kDepth = 32768;

    ClientQueue();
    ClientQueue(const ClientQueue&) = delete;
    ClientQueue& operator=(const ClientQueue&) = delete;

    // Adds the frames that fit; the others are counted lost. Any thread.
    void Push(const QueuedFrame* frames, std::size_t count);
    // Takes up to `most` frames, waiting up to waitMs for the first. The writer.
    std::size_t Take(QueuedFrame* out, std::size_t most, DWORD waitMs);
    // Room for `count` more frames, or a client that has not taken a frame
    // for stallMs although frames waited: a sender need not wait for it.
    bool HasRoomOrStalled(std::size_t count, ULONGLONG now, ULONGLONG stallMs) const;
    // Wakes the writer for good (the session ends).
    void Close();

    std::uint32_t Lost() const;

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::unique_ptr<std::array<QueuedFrame, kDepth>> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    ULONGLONG lastTaken_ = 0; // tick of the last Take that got frames, or of the queue's making
    bool waiting_ = false;
    bool closed_ = false;
    std::uint32_t lost_ = 0;
};

} // namespace bridge
