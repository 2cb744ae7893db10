// Flow control of the bridge's frames onto the simulated bus. The bridge
// reads its clients' sockets no faster than the bus's other ports take their
// frames: before a frame of a client goes on the bus through the bridge's
// one port, the client's reader waits while
//  - the receive queue of another port that is reading is more than half
//    full (a port counts as reading while its queue went down within the
//    last kStallMs; a port that takes nothing is not waited for, it
//    overruns and counts as before), or
//  - with wire timing on, the port's transmit queue is full (for at most
//    kTransmitWaitMs; then the send is refused and answered).
// While the session waits it reads nothing more from the socket, so TCP's
// window closes and a client that floods is slowed down at its end, while
// every client that reads gets every frame.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "sim/hub/simhub.h"

namespace bridge {

class BusPacing {
public:
    static constexpr std::uint32_t kHighWater = SIMHUB_QUEUE_DEPTH / 2;
    // The queues are looked at every so many frames of all the bridge's
    // clients together (the hub holds one pacing for its port): at most
    // kCheckEvery frames arrive between two looks, well within the room
    // above the mark.
    static constexpr std::uint32_t kCheckEvery = 16;
    static constexpr ULONGLONG kStallMs = 3000; // a reader stalled by a busy machine is still reading
    static constexpr ULONGLONG kTransmitWaitMs = 1000;

    explicit BusPacing(int ownPort) : ownPort_(ownPort) {}

    // Returns once the bus can take the client's next frame, or when stop
    // is set (false then).
    bool WaitForRoom(const std::atomic<bool>& stop);

    // Frames that waited for room so far.
    std::uint32_t HeldBack() const { return heldBack_; }

private:
    bool ReceiversCrowded(ULONGLONG now);

    int ownPort_;
    std::uint32_t sinceCheck_ = 0;
    bool wireTimed_ = false;
    std::array<std::uint32_t, SIMHUB_MAX_PORTS> lastPending_{};
    std::array<ULONGLONG, SIMHUB_MAX_PORTS> lastDrained_{};
    std::uint32_t heldBack_ = 0;
};

} // namespace bridge
