// Layout of the simulated CAN bus in named shared memory. Every process on
// the bus maps the same record; the lock word in it guards all of it, apart
// from the fields that a reader watches without the lock (count, waiters,
// generation, and the bus settings that tell a receive how often to look).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sim/hub/simhub.h"

namespace simhub {

constexpr uint32_t kBusMagic = 0x5342564Bu; // "KVBS"
constexpr uint32_t kTxDepth = SIMHUB_TX_DEPTH; // frames that wait for the wire, per port (wire timing)
constexpr uint32_t kMaxFilters = SIMHUB_MAX_FILTERS; // acceptance filters per port

// SharedPort::faults: what the bus's faults did to a port.
constexpr uint32_t kFaultBusOff = 1u;    // the controller is bus-off until its line is set up again
constexpr uint32_t kFaultUnplugged = 2u; // the port hears nothing and nobody hears it
constexpr uint32_t kFaultSecondHalf = 4u; // a split bus: the port is in the second half
// Faults of the place on the bus rather than of the controller: they stay with
// a closed slot, and a port that its process opens again under the same owner
// name takes that slot and keeps them, until plugged in or joined.
constexpr uint32_t kFaultsOfThePlace = kFaultUnplugged | kFaultSecondHalf;

// SharedBus::lock: the lock word is the holder's process id, 0 when free (no
// process has id 0); taken with one 32-bit exchange and let go with a plain
// store. Beside it the holder writes the low half of its process creation
// time, so that a waiter does not take a reused process id for the holder.
struct BusLockWord {
    uint32_t holder;        // process id of the holder, 0 when free
    uint32_t holderCreated; // low half of the holder's creation time
};
static_assert(sizeof(BusLockWord) == 8 && offsetof(BusLockWord, holder) == 0, "BusLockWord layout");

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
    uint32_t txRepeats;    // wire timing: sends of a frame that nobody acknowledged
    uint32_t faults;       // kFault... bits
    uint32_t errorFrames;  // 1: error frames are queued to this port as well
    uint32_t filterCount;  // acceptance filters; 0 takes every frame
    SimFilter filters[kMaxFilters];
    char owner[28];
    SimFrame ring[SIMHUB_QUEUE_DEPTH];
    SimFrame txRing[kTxDepth];
    uint64_t txSinceNs[kTxDepth]; // when each waiting frame was sent
};

// Wire timing: the state of one wire. A split bus has two, one per half.
struct Wire {
    int32_t flightPort;   // the port whose frame is on the wire, or -1
    uint32_t flights;     // frames put on the wire so far: a waiting receive sees a new one by it
    uint64_t flightEndNs; // when that frame has been sent
    uint64_t wireFreeNs;  // when the wire was last free
};
static_assert(sizeof(Wire) == 24 && offsetof(Wire, flightEndNs) == 8, "Wire layout");

constexpr int kHalves = 2;
// The half of a split bus that a port is on (0 while the bus is whole).
inline int HalfOf(const SharedPort& slot) { return (slot.faults & kFaultSecondHalf) != 0 ? 1 : 0; }

struct SharedBus {
    uint32_t magic;
    uint32_t layoutSize; // sizeof(SharedBus): a bus of another layout is not used
    uint32_t portCount;
    uint32_t wireKbit;   // wire timing: 0 off, else the rate of ports whose own rate is "any"
    BusLockWord lock;    // the lock over all of the record
    uint32_t ackOff;     // 1: no port acknowledges (wire timing)
    uint32_t reserved;
    Wire wires[kHalves]; // wire timing: the wire of each half (only the first while the bus is whole)
    uint32_t errorRate;   // error frames per second, 0 for none
    uint32_t errorFramesSent; // error frames since the bus was made
    uint64_t errorNextNs; // when the next error frame is due
    SharedPort ports[SIMHUB_MAX_PORTS];
};

static_assert(offsetof(SharedPort, ring) % 4 == 0, "frames are aligned in the ring");
static_assert(offsetof(SharedPort, txSinceNs) % 8 == 0 && offsetof(SharedBus, wires) % 8 == 0 &&
                  offsetof(SharedBus, errorNextNs) % 8 == 0 && sizeof(SharedPort) % 8 == 0,
              "times are aligned");
static_assert(offsetof(SharedBus, lock) % 4 == 0, "the lock word is taken with one 4-byte exchange");

} // namespace simhub
