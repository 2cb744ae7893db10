/*
 * Turns each device's list into bits: a standard identifier costs one table lookup, an extended
 * one a scan of the lists marked in extended_. Set wipes the device's old bits everywhere before
 * it writes new ones, so nothing of an earlier list stays behind. Wanting only reads, and starts
 * from the devices whose lists are full.
 */
#include "sim/node/device_routes.h"

#include "toolkit/can_frame.h"

namespace {

constexpr std::uint32_t kAboveStandard = kMaxExtendedId & ~kMaxStandardId; // bits 11 to 28

bool Matches(const IdentifierMatch& match, std::uint32_t id) { return (id & match.mask) == match.id; }

// Only an identifier above the standard range can meet the match.
bool ReachesExtended(const IdentifierMatch& match)
{
    // Mask 0x780 with id 0x180 leaves bits 11 to 28 open, so 0x10180 matches as well. A mask that
    // fixes all those bits to zero is met by standard identifiers only.
    return (match.mask & kAboveStandard) != kAboveStandard || (match.id & kAboveStandard) != 0;
}

} // namespace

bool DeviceRoutes::Set(std::size_t device, const WantedIdentifiers& wanted)
{
    // An unchanged list costs no table walk, and false spares the caller new port filters.
    if (lists_[device] == wanted) {
        return false;
    }
    lists_[device] = wanted;
    for (DeviceMask& devices : standard_) {
        devices.Clear(device);
    }
    everything_.Clear(device);
    extended_.Clear(device);
    if (wanted.Full()) {
        everything_.Set(device);
        return true;
    }
    for (std::size_t i = 0; i < wanted.Count(); ++i) {
        const IdentifierMatch& match = wanted[i];
        if (match.mask == WantedIdentifiers::kExact) {
            if (match.id <= kMaxStandardId) {
                standard_[match.id].Set(device);
            } else {
                extended_.Set(device);
            }
            continue;
        }
        for (std::uint32_t id = 0; id <= kMaxStandardId; ++id) {
            if (Matches(match, id)) {
                standard_[id].Set(device);
            }
        }
        if (ReachesExtended(match)) {
            extended_.Set(device);
        }
    }
    return true;
}

DeviceMask DeviceRoutes::Wanting(std::uint32_t id) const
{
    DeviceMask devices = everything_;
    if (!IsExtendedId(id)) {
        devices |= standard_[id];
        return devices;
    }
    extended_.ForEach([&](std::size_t device) {
        const WantedIdentifiers& wanted = lists_[device];
        for (std::size_t i = 0; i < wanted.Count(); ++i) {
            if (Matches(wanted[i], id)) {
                devices.Set(device);
                return;
            }
        }
    });
    return devices;
}
