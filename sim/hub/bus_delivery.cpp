#include "bus_delivery.h"

namespace simhub {
namespace {

bool RatesMatch(uint32_t a, uint32_t b) { return a == 0 || b == 0 || a == b; }

} // namespace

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

void Deliver(SharedBus& bus, int from, const SimFrame& frame, Wakes& wakes)
{
    const uint32_t rate = bus.ports[from].rateKbit;
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        SharedPort& slot = bus.ports[i];
        if (i != from && slot.inUse != 0 && RatesMatch(rate, slot.rateKbit) && Enqueue(slot, frame)) {
            wakes.Queued(i, slot);
        }
    }
}

} // namespace simhub
