// The name of this process's bus, read from KOVRANE_SIM_BUS and held to the
// one rule of bus names (SIMHUB_BUS_NAME_RULE in simhub.h). The hub builds
// the names of the bus's shared objects from it, so a name outside the rule
// is refused, never changed into another one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sim/hub/simhub.h"

namespace simhub {

constexpr size_t kBusNameSize = SIMHUB_MAX_BUS_NAME + 1;

struct BusName {
    char text[kBusNameSize] = {}; // cut to SIMHUB_MAX_BUS_NAME characters when longer
    uint32_t length = 0;          // the length of the whole name
    bool valid = false;           // it keeps the rule
};

bool KeepsBusNameRule(const char* name);

// KOVRANE_SIM_BUS, or SIMHUB_DEFAULT_BUS when it is unset or empty.
BusName ReadBusName();

} // namespace simhub
