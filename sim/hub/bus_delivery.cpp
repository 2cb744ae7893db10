// Delivering a frame to the bus's ports: their receive rings, acceptance
// filters, overruns and wake-ups.
#include "sim/hub/bus_delivery.h"

namespace simhub {
namespace {

bool RatesMatch(uint32_t a, uint32_t b) { return a == 0 || b == 0 || a == b; }

// Does the port's acceptance filter let the identifier through?
bool Accepts(const SharedPort& slot, uint32_t id)
{
    if (slot.filterCount == 0) {
        return true;
    }
    for (uint32_t i = 0; i < slot.filterCount && i < kMaxFilters; ++i) {
        if ((id & slot.filters[i].mask) == (slot.filters[i].id & slot.filters[i].mask)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool OnTheBus(const SharedPort& slot)
{
    return slot.inUse != 0 && (slot.faults & (kFaultBusOff | kFaultUnplugged)) == 0;
}

bool SameHalf(const SharedPort& a, const SharedPort& b)
{
    return (a.faults & kFaultSecondHalf) == (b.faults & kFaultSecondHalf);
}

// Queues a frame, or counts an overrun when full. The
// count changes last and in full order, so that a receive that is about to
// wait either sees it or is seen by the sender.
bool Enqueue(SharedPort& slot, const SimFrame& frame)
{
    if (slot.count >= SIMHUB_QUEUE_DEPTH) {
        ++slot.overruns;
        return false;
    }
    slot.ring[(slot.head + slot.count) % SIMHUB_QUEUE_DEPTH] = frame;
    std::atomic_ref<uint32_t>(slot.count).fetch_add(1, std::memory_order_seq_cst);
    return true;
}

// Takes the oldest frame.
bool Dequeue(SharedPort& slot, SimFrame* frame)
{
    if (slot.count == 0 || slot.head >= SIMHUB_QUEUE_DEPTH) {
        return false;
    }
    *frame = slot.ring[slot.head];
    slot.head = (slot.head + 1) % SIMHUB_QUEUE_DEPTH;
    std::atomic_ref<uint32_t>(slot.count).fetch_sub(1, std::memory_order_seq_cst);
    return true;
}

void ClearQueue(SharedPort& slot)
{
    slot.head = 0;
    std::atomic_ref<uint32_t>(slot.count).store(0, std::memory_order_seq_cst);
}

bool Hears(const SharedBus& bus, int from, int port)
{
    const SharedPort& sender = bus.ports[from];
    const SharedPort& slot = bus.ports[port];
    return port != from && OnTheBus(sender) && OnTheBus(slot) && SameHalf(sender, slot) &&
           RatesMatch(sender.rateKbit, slot.rateKbit);
}

bool Acknowledged(const SharedBus& bus, int from)
{
    for (int i = 0; bus.ackOff == 0 && i < SIMHUB_MAX_PORTS; ++i) {
        if (Hears(bus, from, i)) {
            return true;
        }
    }
    return false;
}

void Deliver(SharedBus& bus, int from, const SimFrame& frame, Wakes& wakes)
{
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        SharedPort& slot = bus.ports[i];
        if (Hears(bus, from, i) && Accepts(slot, frame.id) && Enqueue(slot, frame)) {
            wakes.Queued(i, slot);
        }
    }
}

void DeliverErrorFrame(SharedBus& bus, const SimFrame& frame, Wakes& wakes)
{
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        SharedPort& slot = bus.ports[i];
        if (OnTheBus(slot) && slot.errorFrames != 0 && Enqueue(slot, frame)) {
            wakes.Queued(i, slot);
        }
    }
}

} // namespace simhub
