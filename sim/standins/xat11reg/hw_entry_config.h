// The configuration record of one hardware entry, as this stand-in of the
// hardware-registry library declares it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace xat11reg {

struct HwEntryConfig {
    uint8_t header[2];
    uint8_t boardType[4]; // 32-bit little-endian, unaligned
    uint8_t settings[355];
    char infoText[255];   // text of the entry, ending in NUL
};
static_assert(sizeof(HwEntryConfig) == 616);
static_assert(offsetof(HwEntryConfig, boardType) == 2);
static_assert(offsetof(HwEntryConfig, infoText) == 361);
static_assert(alignof(HwEntryConfig) == 1);

// Results: 0 is success.
constexpr int32_t kOk = 0;
constexpr int32_t kErrorInvalidArgument = static_cast<int32_t>(0x80000003u);
constexpr int32_t kVersionRefused = 1;

} // namespace xat11reg
