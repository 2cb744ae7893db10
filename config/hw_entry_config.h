// HwEntryConfig: the 616-byte configuration record of one hardware entry, as
// the hardware-registry library fills it. The driver reads two fields.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the vendor records are little-endian");

#pragma pack(push, 1)
struct HwEntryConfig {
    std::uint8_t head[2];
    std::uint32_t boardType; // unaligned
    std::uint8_t notRead[355];
    char infoText[255];
};
#pragma pack(pop)
static_assert(sizeof(HwEntryConfig) == 616);
static_assert(offsetof(HwEntryConfig, boardType) == 2);
static_assert(offsetof(HwEntryConfig, infoText) == 361);
static_assert(offsetof(HwEntryConfig, infoText) + sizeof(HwEntryConfig::infoText) == sizeof(HwEntryConfig));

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
