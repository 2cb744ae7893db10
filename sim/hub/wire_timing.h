// Wire timing: the frames of each port wait in its transmit queue, occupy the
// simulated wire for their real length and reach the other ports when they
// have been sent; the lowest identifier wins when frames wait at once. The
// wire's state is in the shared bus record, and whichever process touches
// the bus next works out from the performance counter what has been sent.
// Everything here runs under the bus lock except WireTimed and NowNs.
#pragma once

#include <stdint.h>

#include "bus_delivery.h"
#include "bus_memory.h"

namespace simhub {

constexpr int32_t kNoFlight = -1; // SharedBus::flightPort with nothing on the wire

// The performance counter in nanoseconds; one clock for every process of the machine.
uint64_t NowNs();
// Wire timing is on, or a frame is still on the wire.
bool WireTimed(const SharedBus& bus);
// Queues the port's frame for the wire; false when its transmit queue is full
// (the refusal is counted).
bool QueueForWire(SharedBus& bus, int port, const SimFrame& frame, uint64_t now, Wakes& wakes);
// Delivers every frame that has been sent by `now` and puts the next one on the wire.
void AdvanceWire(SharedBus& bus, uint64_t now, Wakes& wakes);
// Wire timing ends: what waits goes out now, in arbitration order, to the
// ports that hear it; frames of ports off the bus are dropped.
void FlushWire(SharedBus& bus, Wakes& wakes);
// The frame on the wire is cut off (it stays at the head of its queue).
void DropFlight(SharedBus& bus);
// Forgets a port's frames that wait for the wire (it closes or resets).
void DropTransmitQueue(SharedBus& bus, int port);

} // namespace simhub
