// Wire timing: the frames of each port wait in its transmit queue, occupy the
// simulated wire for their real length and reach the other ports when they
// have been sent; the lowest identifier wins when frames wait at once. A
// frame that nobody acknowledges is sent again and again. The wire's state is
// in the shared bus record, one wire per half of a split bus. Whichever
// process touches the bus next works out from the performance counter what
// has been sent, and a waiting receive looks again when the frame on the
// wire of its half is due (WireDueNs): a frame that goes on the wire wakes
// the receives that wait for it, so that they time their wait by its end.
// Everything here runs under the bus lock except WireTimed and NowNs.
#pragma once

#include <stdint.h>

#include "sim/hub/bus_delivery.h"
#include "sim/hub/bus_memory.h"

namespace simhub {

constexpr int32_t kNoFlight = -1; // Wire::flightPort with nothing on the wire
constexpr uint64_t kNothingDue = UINT64_MAX; // no frame is due for a waiting receive

// The performance counter in nanoseconds; one clock for every process of the machine.
uint64_t NowNs();
// Wire timing is on, or a frame is still on a wire.
bool WireTimed(const SharedBus& bus);
// Queues the port's frame for the wire; false when its transmit queue is full
// (the refusal is counted).
bool QueueForWire(SharedBus& bus, int port, const SimFrame& frame, uint64_t now, Wakes& wakes);
// Delivers every frame that has been sent by `now` and puts the next ones on the wires.
void AdvanceWire(SharedBus& bus, uint64_t now, Wakes& wakes);
// Wire timing ends: what waits goes out now, in arbitration order, to the
// ports that hear it; frames of ports off the bus are dropped.
void FlushWire(SharedBus& bus, Wakes& wakes);
// Wire timing begins: both wires are free from now.
void StartWire(SharedBus& bus, uint64_t now);
// The port's frame is cut off the wire (it stays at the head of its queue):
// the port leaves the bus or changes halves.
void CutOffWire(SharedBus& bus, int port);
// A split bus is joined: one wire again, free when both were.
void JoinWires(SharedBus& bus);
// When a receive of the port that waits must look again: the end of the
// frame on the wire of the port's half, or kNothingDue (nothing on it, or a
// frame that nobody acknowledges and that no other frame contends with).
uint64_t WireDueNs(const SharedBus& bus, int port);
// Wire::flights of the port's half, read without the bus lock. A frame is put
// on the wire (and the count raised) before the receives that wait for it are
// looked for, and a receive counts itself as waiting before it reads this
// again: one of the two always sees the other.
uint32_t FlightsOnWire(const SharedBus& bus, int port);
// Forgets a port's frames that wait for the wire (it closes or resets).
void DropTransmitQueue(SharedBus& bus, int port);

} // namespace simhub
