// Why the last simhub_port_open of this process found no port, in the words
// that every program prints (simhub_port_open_refusal) and that the hub
// writes to the debugger output for each refused open, where a host console
// that reaches the bus only through a stand-in reads it.
#pragma once

#include <stdint.h>

#include "sim/hub/bus_name.h"

namespace simhub {

void ClearOpenRefusal();
// Writes the kept reason to the debugger output: once for each refused
// simhub_port_open, not for every call that finds the bus unusable.
void TellOpenRefusal();
void RefuseBusName(const BusName& name);
void RefuseBus(const char* busName, const char* why);
void RefuseStuckLock(const char* busName, uint32_t holder);
// Every port is held: names each holder, as the ports named them when they
// were taken (read under the bus lock, told after it).
struct PortHolder {
    uint32_t pid = 0;
    char owner[28] = {};
};
void RefuseAllPortsTaken(const char* busName, const PortHolder (&holders)[SIMHUB_MAX_PORTS]);

} // namespace simhub
