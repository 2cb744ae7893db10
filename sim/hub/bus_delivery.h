// How a frame reaches the ports of the bus: their bounded receive rings, the
// overrun rule, and which waiting receives are woken. Everything here runs
// under the bus lock except Wakes::Signal and CountOf.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <stdint.h>

#include "sim/hub/bus_memory.h"

namespace simhub {

// Ports whose events are set once the bus lock is let go.
class Wakes {
public:
    // Under the bus lock, after a frame was queued on the port: wake it when
    // a receive waits there.
    void Queued(int port, const SharedPort& slot)
    {
        if (std::atomic_ref<const int32_t>(slot.waiters).load(std::memory_order_seq_cst) > 0) {
            wake_[port] = true;
        }
    }
    // Under the bus lock, after a change of the bus that may change when a
    // waiting receive must look again: wake every port where a receive waits.
    void Everyone(const SharedBus& bus)
    {
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            Queued(i, bus.ports[i]);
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
// An open port that is neither bus-off nor unplugged.
bool OnTheBus(const SharedPort& slot);
// Two ports in the same half of a split bus (always, while it is whole).
bool SameHalf(const SharedPort& a, const SharedPort& b);
// Does the port hear what `from` sends: another port, both on the bus, in the
// same half, at a matching rate (equal, or either 0)?
bool Hears(const SharedBus& bus, int from, int port);
// Would a frame of `from` be acknowledged: some port hears it (whatever its
// acceptance filter keeps) and acknowledgement is not turned off?
bool Acknowledged(const SharedBus& bus, int from);
// The frame reaches every port that hears the sender and whose acceptance
// filter lets it through.
void Deliver(SharedBus& bus, int from, const SimFrame& frame, Wakes& wakes);
// An error frame reaches every port on the bus that takes error frames.
void DeliverErrorFrame(SharedBus& bus, const SimFrame& frame, Wakes& wakes);

} // namespace simhub
