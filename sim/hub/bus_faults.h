// The bus's faults that take time: error frames at a rate. The faults that
// are states of a port (bus-off, unplugged, a split bus) are bits of
// SharedPort::faults, which delivery and the wire read (bus_delivery,
// wire_timing). Runs under the bus lock, except ErrorFramesDue.
#pragma once

#include <stdint.h>

#include "sim/hub/bus_delivery.h"
#include "sim/hub/bus_memory.h"

namespace simhub {

// Error frames are on: a waiting receive must look for them now and then.
bool ErrorFramesDue(const SharedBus& bus);
// When the next error frame is due for the port (one that takes error
// frames), or UINT64_MAX.
uint64_t ErrorFrameDueNs(const SharedBus& bus, int port);
// Queues the error frames that are due by `now` to the ports that take them.
void EmitErrorFrames(SharedBus& bus, uint64_t now, Wakes& wakes);

} // namespace simhub
