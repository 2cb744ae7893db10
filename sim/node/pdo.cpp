// The PDOs: when a TPDO goes out by its transmission type, and what an RPDO
// writes.
#include "sim/node/pdo.h"

#include <algorithm>

namespace {

// Packs the mapped values in slot order and starts the times that follow a transmission. Relies on
// a mapping of at most 8 bytes, which CheckEntries enforces as 64 bits.
void Send(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out)
{
    std::array<std::uint8_t, 8> data{};
    std::uint8_t offset = 0;
    for (std::uint8_t i = 0; i < tpdo.mapping.count; ++i) {
        const PdoSlot& slot = tpdo.mapping.slots[i];
        if (slot.entry != nullptr) {
            const std::span<const std::uint8_t> value = dictionary.Value(*slot.entry);
            std::copy_n(value.begin(), std::min<std::size_t>(value.size(), slot.length), &data[offset]);
        }
        // The offset moves on for a slot without an entry too, so its bytes stay 0 and later
        // values keep their places.
        offset = static_cast<std::uint8_t>(offset + slot.length);
    }
    out.Push(PdoCanId(tpdo.cobId), std::span(data.data(), tpdo.mapping.length));
    ++tpdo.sent;
    tpdo.eventPending = false;
    tpdo.inhibitUntil = now + tpdo.inhibitMs;
    // Each send restarts the event timer, so it runs from the last transmission, whatever caused
    // that one.
    if (EventDriven(tpdo.type) && tpdo.eventTimerMs != 0) {
        tpdo.eventTimerDue = now + tpdo.eventTimerMs;
    }
}

// Goes on after a refusal, so one bad value does not keep the others out. With several refusals
// abortCode holds the last one.
RpdoResult Write(const PdoMapping& mapping, ObjectDictionary& dictionary, std::span<const std::uint8_t> data,
                 std::uint32_t& abortCode)
{
    RpdoResult result = RpdoResult::Written;
    std::uint8_t offset = 0;
    for (std::uint8_t i = 0; i < mapping.count; ++i) {
        const PdoSlot& slot = mapping.slots[i];
        if (slot.entry != nullptr) {
            const std::uint32_t refused =
                dictionary.Write(slot.index, slot.subIndex, data.subspan(offset, slot.length), WriteOrigin::Pdo);
            if (refused != 0) {
                abortCode = refused;
                result = RpdoResult::Refused;
            }
        }
        offset = static_cast<std::uint8_t>(offset + slot.length);
    }
    return result;
}

} // namespace

void RestartTpdo(Tpdo& tpdo, std::uint64_t now)
{
    tpdo.syncCount = 0;
    tpdo.eventPending = false;
    // No inhibit time is running after a restart, so the first event goes out at once.
    tpdo.inhibitUntil = 0;
    tpdo.eventTimerDue = EventDriven(tpdo.type) && tpdo.eventTimerMs != 0 ? now + tpdo.eventTimerMs : kNoDeadline;
}

void TpdoSync(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out)
{
    if (!PdoExists(tpdo.cobId)) {
        return;
    }
    // Must be tested before SyncDriven, which is true for 0 as well. Several events between two
    // SYNCs give one frame, as Send clears the flag.
    if (tpdo.type == 0) {
        if (tpdo.eventPending) {
            Send(tpdo, dictionary, now, out);
        }
    } else if (SyncDriven(tpdo.type)) {
        // Type 3 counts 1, 2, 3 and sends on the third SYNC; type 1 sends on each.
        if (++tpdo.syncCount >= tpdo.type) {
            tpdo.syncCount = 0;
            Send(tpdo, dictionary, now, out);
        }
    }
}

void TpdoEvent(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out)
{
    if (!PdoExists(tpdo.cobId)) {
        return;
    }
    if (tpdo.type == 0) {
        tpdo.eventPending = true;
    } else if (EventDriven(tpdo.type)) {
        if (now >= tpdo.inhibitUntil) {
            Send(tpdo, dictionary, now, out);
        } else {
            tpdo.eventPending = true; // goes out when the inhibit time is over
        }
    }
}

void TpdoTick(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out)
{
    if (!PdoExists(tpdo.cobId) || !EventDriven(tpdo.type)) {
        return;
    }
    if ((tpdo.eventPending && now >= tpdo.inhibitUntil) || now >= tpdo.eventTimerDue) {
        // An event timer shorter than the inhibit time lands in the else branch: with 50 ms and
        // 100 ms, the timer due at 50 becomes a pending event and the frame leaves at 100.
        if (now >= tpdo.inhibitUntil) {
            Send(tpdo, dictionary, now, out);
        } else {
            tpdo.eventPending = true;
            tpdo.eventTimerDue = kNoDeadline; // the send at the end of the inhibit time restarts it
        }
    }
}

std::uint64_t TpdoDeadline(const Tpdo& tpdo)
{
    if (!PdoExists(tpdo.cobId) || !EventDriven(tpdo.type)) {
        return kNoDeadline;
    }
    // While an event is pending, the end of the inhibit time is the next moment a frame can leave,
    // and that send restarts the event timer.
    return tpdo.eventPending ? tpdo.inhibitUntil : tpdo.eventTimerDue;
}

bool TpdoMaps(const Tpdo& tpdo, std::uint16_t index, std::uint8_t subIndex)
{
    return std::any_of(tpdo.mapping.slots.begin(), tpdo.mapping.slots.begin() + tpdo.mapping.count,
                       [&](const PdoSlot& slot) { return slot.index == index && slot.subIndex == subIndex; });
}

RpdoResult RpdoReceive(Rpdo& rpdo, ObjectDictionary& dictionary, std::span<const std::uint8_t> data,
                       std::uint32_t& abortCode)
{
    // Data longer than the mapping is accepted and its surplus ignored. A short frame is neither
    // counted nor written in part.
    if (data.size() < rpdo.mapping.length) {
        return RpdoResult::TooShort;
    }
    ++rpdo.received;
    if (SyncDriven(rpdo.type)) {
        // A second frame before the SYNC replaces the first, so only the newest data is written.
        std::copy_n(data.begin(), rpdo.mapping.length, rpdo.held.begin());
        rpdo.holding = true;
        return RpdoResult::Held;
    }
    return Write(rpdo.mapping, dictionary, data, abortCode);
}

RpdoResult RpdoSync(Rpdo& rpdo, ObjectDictionary& dictionary, std::uint32_t& abortCode)
{
    if (!rpdo.holding) {
        return RpdoResult::Idle;
    }
    // Cleared before the write, so held data is used once even when a value is refused.
    rpdo.holding = false;
    return Write(rpdo.mapping, dictionary, std::span<const std::uint8_t>(rpdo.held), abortCode);
}
