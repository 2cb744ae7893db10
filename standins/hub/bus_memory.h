// Layout of the simulated CAN bus in named shared memory. Every process on
// the bus maps the same record; the bus mutex guards all of it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "simhub.h"

namespace simhub {

constexpr uint32_t kBusMagic = 0x5342564Bu; // "KVBS"

static_assert(sizeof(SimFrame) == 16, "SimFrame is 16 bytes in shared memory");
static_assert(offsetof(SimFrame, dlc) == 4 && offsetof(SimFrame, data) == 5, "SimFrame layout");

// One attachment to the bus with its receive queue.
struct SharedPort {
    uint32_t inUse;
    uint32_t ownerPid;
    uint64_t ownerCreated; // creation time of the owner process, tells a reused process id apart
    uint32_t generation;   // changes at every open and close of the slot
    uint32_t rateKbit;     // 0: any rate
    uint32_t head;         // oldest frame of the ring
    uint32_t count;        // frames in the ring
    uint32_t overruns;     // frames dropped because the ring was full
    char owner[28];
    SimFrame ring[SIMHUB_QUEUE_DEPTH];
};

struct SharedBus {
    uint32_t magic;
    uint32_t layoutSize; // sizeof(SharedBus): a bus of another layout is not used
    uint32_t portCount;
    uint32_t reserved;
    SharedPort ports[SIMHUB_MAX_PORTS];
};

static_assert(offsetof(SharedPort, ring) % 4 == 0, "frames are aligned in the ring");

} // namespace simhub
