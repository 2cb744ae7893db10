// Layout of the simulated CAN bus in named shared memory. Every process on
// the bus maps the same record; the lock word in it guards all of it, apart
// from the fields that a reader watches without the lock (count, waiters).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "simhub.h"

namespace simhub {

constexpr uint32_t kBusMagic = 0x5342564Bu; // "KVBS"
constexpr uint32_t kTxDepth = SIMHUB_TX_DEPTH; // frames that wait for the wire, per port (wire timing)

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
    int32_t waiters;       // receives of the port that wait on its event now
    uint32_t txHead;       // wire timing: oldest frame waiting for the wire
    uint32_t txCount;      // frames waiting for the wire, the one on it included
    uint32_t txRefused;    // sends refused because the transmit queue was full
    char owner[28];
    SimFrame ring[SIMHUB_QUEUE_DEPTH];
    SimFrame txRing[kTxDepth];
    uint64_t txSinceNs[kTxDepth]; // when each waiting frame was sent
};

struct SharedBus {
    uint32_t magic;
    uint32_t layoutSize; // sizeof(SharedBus): a bus of another layout is not used
    uint32_t portCount;
    uint32_t lock;       // process id of the holder, 0 when free
    uint32_t wireKbit;   // wire timing: 0 off, else the rate of ports whose own rate is "any"
    int32_t flightPort;  // wire timing: the port whose frame is on the wire, or -1
    uint64_t flightEndNs; // when that frame has been sent
    uint64_t wireFreeNs;  // when the wire was last free
    SharedPort ports[SIMHUB_MAX_PORTS];
};

static_assert(offsetof(SharedPort, ring) % 4 == 0, "frames are aligned in the ring");
static_assert(offsetof(SharedPort, txSinceNs) % 8 == 0 && offsetof(SharedBus, flightEndNs) % 8 == 0,
              "times are aligned");

} // namespace simhub
