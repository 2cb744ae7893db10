// A client's frames onto the bus no faster than the bus takes them.
#include "sim/bridge/bus_pacing.h"

namespace bridge {

// Keeps the drain record of each other port up to date, so the loop runs on after one port is
// found crowded.
bool BusPacing::ReceiversCrowded(ULONGLONG now)
{
    bool crowded = false;
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        if (port == ownPort_) {
            continue;
        }
        const std::uint32_t pending = simhub_port_pending(port); // 0 for a port not in use
        const auto slot = static_cast<std::size_t>(port);
        // A count below the mark, or lower than at the last look, renews the port's time. One that
        // stays or grows above the mark does not, and stops holding senders back after 3000 ms.
        if (pending < kHighWater || pending < lastPending_[slot]) {
            lastDrained_[slot] = now;
        }
        lastPending_[slot] = pending;
        if (pending >= kHighWater && now - lastDrained_[slot] < kStallMs) {
            crowded = true;
        }
    }
    return crowded;
}

bool BusPacing::WaitForRoom(const std::atomic<bool>& stop)
{
    // Calls 1 to 15 pass by the receivers, the 16th looks at them and resets the count, and the
    // 17th asks for wire timing again.
    if (sinceCheck_ == 0) {
        wireTimed_ = simhub_bus_wire_timing() != 0;
    }
    const bool lookAtReceivers = ++sinceCheck_ >= kCheckEvery;
    if (lookAtReceivers) {
        sinceCheck_ = 0;
    }
    if (!lookAtReceivers && !wireTimed_) {
        return true;
    }
    const ULONGLONG start = GetTickCount64();
    bool waited = false;
    for (;;) {
        if (stop.load(std::memory_order_acquire)) {
            return false;
        }
        const ULONGLONG now = GetTickCount64();
        // Turns false after 1000 ms even with the queue still full: the wait then ends with true
        // and the send itself meets the full queue.
        const bool transmitFull = wireTimed_ && now - start < kTransmitWaitMs &&
                                  simhub_port_tx_pending(ownPort_) >= SIMHUB_TX_DEPTH;
        const bool crowded = lookAtReceivers && ReceiversCrowded(now);
        if (!transmitFull && !crowded) {
            if (now != start || waited) {
                ++heldBack_;
            }
            return true;
        }
        waited = true;
        Sleep(1);
    }
}

} // namespace bridge
