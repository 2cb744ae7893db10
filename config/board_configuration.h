// BoardConfiguration: the board's configuration for one CANOpen. It starts
// with board type 1, hardware entry 0 and an empty (all-zero) entry record.
#pragma once

#include <cstdint>

#include "config/hw_entry_config.h"

struct BoardConfiguration {
    std::uint32_t boardType = 1;
    std::uint32_t hwEntry = 0;
    HwEntryConfig entryConfig{};
};
