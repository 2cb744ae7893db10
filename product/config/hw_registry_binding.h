// The hardware-registry binding: HwRegistryApi, the 23 entry points of
// Xat11reg.dll in four groups, and the hardware-registry configuration source.
#pragma once

#include "config/board_configuration.h"

// Reads the default hardware entry into the configuration while the library
// slot holds the hardware-registry library, then unbinds and releases it, on
// every path. False when CANOpen is to stop (after the error box, which the
// monitor switch allows).
bool ReadDefaultHwEntry(bool monitorEnabled, BoardConfiguration& configuration);
