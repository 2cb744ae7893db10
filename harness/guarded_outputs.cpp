// CANReceive's output areas between guard bytes, and the check that no write
// went past them.
#include "harness/guarded_outputs.h"

#include <cstring>

void GuardedOutputs::Reset(std::uint32_t wanted)
{
    std::memset(this, kGuard, sizeof *this);
    identifier = wanted;
    length = kLengthSentinel;
    data.fill(kDataSentinel);
}

bool GuardedOutputs::GuardsIntact() const
{
    for (const auto* guard : {&beforeIdentifier, &afterIdentifier, &afterLength, &afterData}) {
        for (const std::uint8_t byte : *guard) {
            if (byte != kGuard) {
                return false;
            }
        }
    }
    return true;
}

bool GuardedOutputs::OutputsUntouched(std::uint32_t wanted) const
{
    if (identifier != wanted || length != kLengthSentinel) {
        return false;
    }
    for (const std::uint8_t byte : data) {
        if (byte != kDataSentinel) {
            return false;
        }
    }
    return true;
}
