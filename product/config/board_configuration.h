// BoardConfiguration: the board's configuration for one CANOpen. It starts
// with board type 1, hardware entry 0 and an empty (all-zero) entry record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "interfaces/hw_registry_interface.h"

struct BoardConfiguration {
    std::uint32_t boardType = 1;
    std::uint32_t hwEntry = 0;
    HwEntryConfig entryConfig{};
};

// The entry's text as the board is prepared with it: at most 254 characters,
// always terminated, never read beyond the record.
struct BoardInfoText {
    std::array<char, 255> text{};
    std::uint32_t length = 0;
};

inline BoardInfoText ExtractInfoText(const HwEntryConfig& config)
{
    BoardInfoText result;
    const std::size_t limit = result.text.size() - 1;
    while (result.length < limit && config.infoText[result.length] != '\0') {
        result.text[result.length] = config.infoText[result.length];
        ++result.length;
    }
    result.text[result.length] = '\0';
    return result;
}
