// Faults of the simulated bus as a test bench sets them: bus-off, unplugged
// ports, a split bus, error frames at a rate and acknowledgement. Any process
// on the bus may set them for any open port; only a port's owner takes it out
// of bus-off again (simhub_port_restart, in bus.cpp), as only the host can set
// its controller up again.
#include "sim/hub/bus_faults.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string.h>

#include "sim/hub/bus_view.h"
#include "sim/hub/hub_internal.h"
#include "sim/hub/wire_timing.h"

namespace simhub {
namespace {

constexpr uint64_t kSecondNs = 1000000000ull;
// Error frames that a process which looks late makes up for at once; older
// ones are lost, as a receive queue would lose them.
constexpr uint32_t kMaxErrorBurst = 64;

// Runs one look at or change of the bus under the bus lock, with the wire and
// the error frames brought up to now first, so that the past is worked out by
// the state it had. After a change every waiting receive looks again: when
// its next frame is due may have changed.
enum class Touch { look, change };

template <typename Change>
int WithBus(Change change, Touch touch = Touch::change)
{
    if (Bus() == nullptr) {
        return 0;
    }
    Wakes wakes;
    int result = 0;
    {
        BusGuard guard;
        if (!guard.Held()) {
            return 0;
        }
        SharedBus& bus = *g_bus.shared;
        CatchUpLocked(bus, NowNs(), wakes);
        result = change(bus) ? 1 : 0;
        if (touch == Touch::change) {
            wakes.Everyone(bus);
        }
    }
    wakes.Signal(g_bus.events);
    return result;
}

bool OpenSlot(const SharedBus& bus, int port) { return ValidPort(port) && bus.ports[port].inUse != 0; }

// The ports of the mask on the second half, the others on the first; each
// half has a wire of its own, and a port that changes halves loses the frame
// it had on the wire (it goes out again on its new half's wire).
void SetHalves(SharedBus& bus, uint32_t mask)
{
    const bool wasSplit = std::any_of(std::begin(bus.ports), std::end(bus.ports),
                                      [](const SharedPort& slot) { return (slot.faults & kFaultSecondHalf) != 0; });
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        SharedPort& slot = bus.ports[i];
        const uint32_t half = (mask & (1u << i)) != 0 ? kFaultSecondHalf : 0;
        if ((slot.faults & kFaultSecondHalf) != half) {
            CutOffWire(bus, i);
            slot.faults = (slot.faults & ~kFaultSecondHalf) | half;
        }
    }
    if (mask == 0 && wasSplit) {
        JoinWires(bus);
    } else if (mask != 0 && !wasSplit) {
        bus.wires[1] = bus.wires[0]; // the second wire begins as the first one stands
        bus.wires[1].flightPort = kNoFlight;
    }
}

void GoBusOff(SharedBus& bus, int port)
{
    bus.ports[port].faults |= kFaultBusOff;
    DropTransmitQueue(bus, port);
}

} // namespace

bool ErrorFramesDue(const SharedBus& bus)
{
    return std::atomic_ref<const uint32_t>(bus.errorRate).load(std::memory_order_relaxed) != 0;
}

uint64_t ErrorFrameDueNs(const SharedBus& bus, int port)
{
    if (bus.errorRate == 0 || !ValidPort(port) || bus.ports[port].errorFrames == 0) {
        return UINT64_MAX;
    }
    return bus.errorNextNs;
}

void EmitErrorFrames(SharedBus& bus, uint64_t now, Wakes& wakes)
{
    if (bus.errorRate == 0) {
        return;
    }
    const uint64_t interval = kSecondNs / bus.errorRate;
    if (bus.errorNextNs + interval * kMaxErrorBurst < now) {
        bus.errorNextNs = now - interval * kMaxErrorBurst;
    }
    SimFrame frame{};
    frame.flags = SIM_FRAME_ERROR;
    frame.data[0] = SIM_ERROR_PROTOCOL;
    while (bus.errorNextNs <= now) {
        DeliverErrorFrame(bus, frame, wakes);
        ++bus.errorFramesSent;
        bus.errorNextNs += interval;
    }
}

} // namespace simhub

using namespace simhub;

SIMHUB_API int simhub_fault_bus_off(int port)
{
    return WithBus([&](SharedBus& bus) {
        if (port == SIMHUB_ALL_PORTS) {
            for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
                if (bus.ports[i].inUse != 0) {
                    GoBusOff(bus, i);
                }
            }
            return true;
        }
        if (!OpenSlot(bus, port)) {
            return false;
        }
        GoBusOff(bus, port);
        return true;
    });
}

SIMHUB_API int simhub_fault_unplug(int port, int unplugged)
{
    return WithBus([&](SharedBus& bus) {
        if (!OpenSlot(bus, port)) {
            return false;
        }
        if (unplugged != 0) {
            bus.ports[port].faults |= kFaultUnplugged;
            CutOffWire(bus, port); // its frame waits at the head of its queue

        } else {
            bus.ports[port].faults &= ~kFaultUnplugged;
        }
        return true;
    });
}

SIMHUB_API int simhub_fault_split(uint32_t port_mask)
{
    return WithBus([&](SharedBus& bus) {
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            if ((port_mask & (1u << i)) != 0 && bus.ports[i].inUse == 0) {
                return false;
            }
        }
        SetHalves(bus, port_mask);
        return true;
    });
}

SIMHUB_API int simhub_fault_error_frames(uint32_t per_second)
{
    if (per_second > SIMHUB_MAX_ERROR_RATE) {
        return 0;
    }
    return WithBus([&](SharedBus& bus) {
        if (bus.errorRate == 0 && per_second != 0) {
            bus.errorNextNs = NowNs() + kSecondNs / per_second;
        }
        bus.errorRate = per_second;
        return true;
    });
}

SIMHUB_API int simhub_fault_ack(int on)
{
    return WithBus([&](SharedBus& bus) {
        bus.ackOff = on != 0 ? 0 : 1;
        return true;
    });
}

SIMHUB_API int simhub_fault_recover(void)
{
    return WithBus([&](SharedBus& bus) {
        SetHalves(bus, 0);
        for (SharedPort& slot : bus.ports) {
            slot.faults &= kFaultBusOff;
        }
        bus.ackOff = 0;
        bus.errorRate = 0;
        return true;
    });
}

SIMHUB_API int simhub_port_info(int port, SimPortInfo* info)
{
    if (info == nullptr || !ValidPort(port)) {
        return 0;
    }
    memset(info, 0, sizeof *info);
    return WithBus([&](SharedBus& bus) {
        const SharedPort& slot = bus.ports[port];
        if (slot.inUse == 0) {
            return false;
        }
        info->state = SIM_PORT_OPEN | ((slot.faults & kFaultBusOff) != 0 ? SIM_PORT_BUS_OFF : 0) |
                      ((slot.faults & kFaultUnplugged) != 0 ? SIM_PORT_UNPLUGGED : 0) |
                      ((slot.faults & kFaultSecondHalf) != 0 ? SIM_PORT_SECOND_HALF : 0) |
                      (slot.filterCount != 0 ? SIM_PORT_FILTERED : 0) | (OwnerAlive(slot) ? 0 : SIM_PORT_DEAD);
        info->pid = slot.ownerPid;
        info->created = slot.ownerCreated;
        info->rateKbit = slot.rateKbit;
        info->pending = slot.count;
        info->overruns = slot.overruns;
        info->txPending = slot.txCount;
        info->txRefused = slot.txRefused;
        info->txRepeats = slot.txRepeats;
        CopyText(info->owner, slot.owner);
        return true;
    }, Touch::look);
}

SIMHUB_API int simhub_bus_info(SimBusInfo* info)
{
    if (info == nullptr) {
        return 0;
    }
    memset(info, 0, sizeof *info);
    const int read = WithBus([&](SharedBus& bus) {
        info->wireKbit = bus.wireKbit;
        info->ackOn = bus.ackOff == 0 ? 1 : 0;
        info->errorRate = bus.errorRate;
        info->errorFramesSent = bus.errorFramesSent;
        for (const SharedPort& slot : bus.ports) {
            info->portsOpen += slot.inUse != 0 ? 1 : 0;
            info->split |= (slot.inUse != 0 && (slot.faults & kFaultSecondHalf) != 0) ? 1 : 0;
        }
        return true;
    }, Touch::look);
    info->lockHolder = g_bus.stuckHolder.load(std::memory_order_relaxed);
    return read != 0 || info->lockHolder != 0 ? 1 : 0;
}
