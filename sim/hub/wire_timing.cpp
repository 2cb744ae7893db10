// Wire timing: each port's transmit queue, the wire's arbitration and
// acknowledgement, one wire per half of a split bus.
#include "sim/hub/wire_timing.h"

#include <windows.h>

#include <atomic>

#include "sim/hub/frame_bits.h"

namespace simhub {

// The performance counter in nanoseconds; one clock for every process of the machine.
uint64_t NowNs()
{
    static const uint64_t frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    return ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
}

namespace {

bool ValidSlot(int port) { return port >= 0 && port < SIMHUB_MAX_PORTS; }

void DropFlight(Wire& wire)
{
    wire.flightPort = kNoFlight; // the frame on the wire is cut off; the wire is free when it would have ended
    wire.wireFreeNs = wire.flightEndNs;
}

uint64_t FrameNs(const SharedBus& bus, const SharedPort& sender, const SimFrame& frame)
{
    const uint32_t kbit = sender.rateKbit != 0 ? sender.rateKbit : bus.wireKbit;
    return static_cast<uint64_t>(FrameBits(frame)) * 1000000ull / (kbit != 0 ? kbit : 1);
}

// A port that takes part in the arbitration on the wire of this half.
bool Competes(const SharedPort& slot, int half)
{
    return OnTheBus(slot) && slot.txCount != 0 && HalfOf(slot) == half;
}

// A frame that nobody acknowledged has just ended at wire.wireFreeNs and will
// be sent again. While no other frame joins the arbitration, each repetition
// ends the same way: the wire's clock is moved on over all of them up to
// `now` (or to when another frame began to wait), so the work does not grow
// with the time that passed.
void SkipRepetitions(SharedBus& bus, Wire& wire, int from, uint64_t now)
{
    SharedPort& sender = bus.ports[from];
    const uint64_t length = FrameNs(bus, sender, sender.txRing[sender.txHead]);
    uint64_t horizon = now;
    for (const SharedPort& slot : bus.ports) {
        const uint64_t since = slot.txSinceNs[slot.txHead];
        if (&slot != &sender && Competes(slot, HalfOf(sender)) && since > wire.wireFreeNs && since < horizon) {
            horizon = since;
        }
    }
    if (horizon > wire.wireFreeNs && length != 0) {
        const uint64_t repetitions = (horizon - wire.wireFreeNs) / length;
        wire.wireFreeNs += repetitions * length;
        sender.txRepeats += static_cast<uint32_t>(repetitions);
    }
}

// When the wire comes free, every frame of its half that waits by then takes
// part in the arbitration and the lowest identifier wins (the lower port on a
// tie). A frame that no port acknowledges stays at the head of its queue and
// is sent again. Ports that are bus-off or unplugged take no part.
void AdvanceHalf(SharedBus& bus, int half, uint64_t now, Wakes& wakes)
{
    Wire& wire = bus.wires[half];
    for (;;) {
        if (wire.flightPort != kNoFlight) {
            if (wire.flightEndNs > now) {
                return;
            }
            const int from = wire.flightPort;
            wire.wireFreeNs = wire.flightEndNs;
            wire.flightPort = kNoFlight;
            if (ValidSlot(from) && Competes(bus.ports[from], half)) {
                SharedPort& sender = bus.ports[from];
                if (Acknowledged(bus, from)) {
                    const SimFrame frame = sender.txRing[sender.txHead];
                    sender.txHead = (sender.txHead + 1) % kTxDepth;
                    --sender.txCount;
                    Deliver(bus, from, frame, wakes);
                } else {
                    ++sender.txRepeats;
                    SkipRepetitions(bus, wire, from, now);
                }
            }
        }
        uint64_t earliest = UINT64_MAX;
        for (const SharedPort& slot : bus.ports) {
            if (Competes(slot, half) && slot.txSinceNs[slot.txHead] < earliest) {
                earliest = slot.txSinceNs[slot.txHead];
            }
        }
        if (earliest == UINT64_MAX) {
            return;
        }
        const uint64_t start = earliest > wire.wireFreeNs ? earliest : wire.wireFreeNs;
        int winner = kNoFlight;
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            const SharedPort& slot = bus.ports[i];
            if (Competes(slot, half) && slot.txSinceNs[slot.txHead] <= start &&
                (winner == kNoFlight ||
                 slot.txRing[slot.txHead].id < bus.ports[winner].txRing[bus.ports[winner].txHead].id)) {
                winner = i;
            }
        }
        const SharedPort& sender = bus.ports[winner];
        wire.flightPort = winner;
        wire.flightEndNs = start + FrameNs(bus, sender, sender.txRing[sender.txHead]);
        std::atomic_ref<uint32_t>(wire.flights).fetch_add(1, std::memory_order_seq_cst);
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            if (Hears(bus, winner, i)) {
                wakes.Queued(i, bus.ports[i]); // a receive that waits there times its wait by the frame's end
            }
        }
    }
}

} // namespace

void CutOffWire(SharedBus& bus, int port)
{
    for (Wire& wire : bus.wires) {
        if (wire.flightPort == port) {
            DropFlight(wire);
        }
    }
}

void DropTransmitQueue(SharedBus& bus, int port)
{
    SharedPort& slot = bus.ports[port];
    slot.txHead = 0;
    slot.txCount = 0;
    CutOffWire(bus, port);
}

void AdvanceWire(SharedBus& bus, uint64_t now, Wakes& wakes)
{
    for (int half = 0; half < kHalves; ++half) {
        AdvanceHalf(bus, half, now, wakes);
    }
}

void StartWire(SharedBus& bus, uint64_t now)
{
    for (Wire& wire : bus.wires) {
        wire.wireFreeNs = now;
    }
}

void JoinWires(SharedBus& bus)
{
    Wire& first = bus.wires[0];
    Wire& second = bus.wires[1];
    if (second.flightPort != kNoFlight) {
        DropFlight(second); // its frame goes on the one wire again at the next arbitration
    }
    if (second.wireFreeNs > first.wireFreeNs) {
        first.wireFreeNs = second.wireFreeNs;
    }
    second.wireFreeNs = first.wireFreeNs;
}

void FlushWire(SharedBus& bus, Wakes& wakes)
{
    for (Wire& wire : bus.wires) {
        wire.flightPort = kNoFlight;
        wire.wireFreeNs = 0;
    }
    for (;;) {
        int winner = kNoFlight;
        for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
            const SharedPort& slot = bus.ports[i];
            if (OnTheBus(slot) && slot.txCount != 0 &&
                (winner == kNoFlight ||
                 slot.txRing[slot.txHead].id < bus.ports[winner].txRing[bus.ports[winner].txHead].id)) {
                winner = i;
            }
        }
        if (winner == kNoFlight) {
            break;
        }
        SharedPort& sender = bus.ports[winner];
        const SimFrame frame = sender.txRing[sender.txHead];
        sender.txHead = (sender.txHead + 1) % kTxDepth;
        --sender.txCount;
        Deliver(bus, winner, frame, wakes);
    }
    for (SharedPort& slot : bus.ports) {
        slot.txHead = 0;
        slot.txCount = 0; // an unplugged port's frames go nowhere
    }
}

uint64_t WireDueNs(const SharedBus& bus, int port)
{
    if (!ValidSlot(port)) {
        return kNothingDue;
    }
    const int half = HalfOf(bus.ports[port]);
    const Wire& wire = bus.wires[half];
    const int from = wire.flightPort;
    if (!ValidSlot(from)) {
        return kNothingDue;
    }
    if (Acknowledged(bus, from)) {
        return wire.flightEndNs;
    }
    // A frame sent again and again: only another frame that waits ends it.
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        if (i != from && Competes(bus.ports[i], half)) {
            return wire.flightEndNs;
        }
    }
    return kNothingDue;
}

uint32_t FlightsOnWire(const SharedBus& bus, int port)
{
    const int half = ValidSlot(port) ? HalfOf(bus.ports[port]) : 0;
    return std::atomic_ref<const uint32_t>(bus.wires[half].flights).load(std::memory_order_seq_cst);
}

bool WireTimed(const SharedBus& bus)
{
    if (std::atomic_ref<const uint32_t>(bus.wireKbit).load(std::memory_order_relaxed) != 0) {
        return true;
    }
    for (const Wire& wire : bus.wires) {
        if (std::atomic_ref<const int32_t>(wire.flightPort).load(std::memory_order_relaxed) != kNoFlight) {
            return true;
        }
    }
    return false;
}

bool QueueForWire(SharedBus& bus, int port, const SimFrame& frame, uint64_t now, Wakes& wakes)
{
    AdvanceWire(bus, now, wakes);
    SharedPort& slot = bus.ports[port];
    if (slot.txCount >= kTxDepth) {
        ++slot.txRefused;
        return false;
    }
    const uint32_t at = (slot.txHead + slot.txCount) % kTxDepth;
    slot.txRing[at] = frame;
    slot.txSinceNs[at] = now;
    ++slot.txCount;
    AdvanceWire(bus, now, wakes);
    return true;
}

} // namespace simhub
