// How a frame reaches the ports of the bus: their bounded receive rings, the
// overrun rule, and which waiting receives are woken. Everything here runs
// under the bus lock except Wakes::Signal and CountOf.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <stdint.h>

#include "bus_memory.h"

namespace simhub {

// Ports whose events are set once the bus lock is let go.
class Wakes {
public:
    // legacy: signal every queued frame, as the bus did before it counted its waiters.
    explicit Wakes(bool legacy) : legacy_(legacy) {}
    // Under the bus lock, after a frame was queued on the port: wake it when
    // a receive waits there (always, on the legacy path).
    void Queued(int port, const SharedPort& slot)
    {
        if (legacy_ || std::atomic_ref<const int32_t>(slot.waiters).load(std::memory_order_seq_cst) > 0) {
            wake_[port] = true;
        }
    }
    // Without the bus lock: sets the events of the ports to wake.
    void Signal(const std::array<HANDLE, SIMHUB_MAX_PORTS>& events) const
    {
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            if (wake_[i]) {
                SetEvent(events[i]);
            }
        }
    }

private:
    bool legacy_;
    std::array<bool, SIMHUB_MAX_PORTS> wake_{};
};

// The frames in a port's ring, read without the bus lock.
inline uint32_t CountOf(const SharedPort& slot)
{
    return std::atomic_ref<const uint32_t>(slot.count).load(std::memory_order_seq_cst);
}

// Queues a frame, or counts an overrun when the ring is full.
bool Enqueue(SharedPort& slot, const SimFrame& frame);
// Takes the oldest frame.
bool Dequeue(SharedPort& slot, SimFrame* frame);
void ClearQueue(SharedPort& slot);
// The frame reaches every other open port at a matching rate (equal, or either 0).
void Deliver(SharedBus& bus, int from, const SimFrame& frame, Wakes& wakes);

} // namespace simhub
