// How a simulation tool comes onto the simulated bus: the bus's name from
// --bus NAME or KOVRANE_SIM_BUS, held to the hub's rule of bus names, and a
// port of its own, with the hub's reason in the tool's words when it gets
// none ("all 16 ports of bus 'X' are taken: ...").
#pragma once

#include <array>

#include "sim/hub/simhub.h"

using BusNameText = std::array<char, SIMHUB_MAX_BUS_NAME + 1>;

// --bus NAME at argv[i]: the bus of this process from now on (before its
// first use of the bus). A name outside the rule is told with the rule;
// false then, a usage error.
bool TakeBusOption(int argc, char** argv, int& i);

// The name of this process's bus, checked before the bus is used: false,
// told with the rule, when KOVRANE_SIM_BUS holds no bus name (a usage error).
bool CheckBusName(BusNameText& name);

// A port of the bus for owner; -1 after telling why on standard error.
int AttachToBus(const char* owner);

// Tells on standard error why the last simhub_port_open gave no port.
void ReportRefusedOpen();
