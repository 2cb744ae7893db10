// Bus faults that a stand-in's script keys set off from inside the library:
// "<prefix>.bus_off_at_send" = N makes the N-th send since the reset find the
// controller bus-off (N counts calls of the send entry, the refused ones too).
#pragma once

#include "sim/hub/simhub_scripts.h"

namespace standin {

// Call from the send entry before sending on `port`.
inline void BusOffAtScriptedSend(const char* key, const char* entry, int port)
{
    const int32_t at = simhub_get_value(key, 0);
    if (at > 0 && port >= 0 && simhub_calls_named(entry) == static_cast<uint32_t>(at)) {
        simhub_fault_bus_off(port);
    }
}

} // namespace standin
