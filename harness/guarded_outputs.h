// The three output areas of CANReceive, each between guard bytes, so that a
// write beyond one of them shows.
#pragma once

#include <array>
#include <cstdint>

struct GuardedOutputs {
    static constexpr std::uint8_t kGuard = 0xA5;
    static constexpr std::uint32_t kLengthSentinel = 0xDEADBEEF;
    static constexpr std::uint8_t kDataSentinel = 0x5C;

    std::array<std::uint8_t, 16> beforeIdentifier;
    std::uint32_t identifier;
    std::array<std::uint8_t, 16> afterIdentifier;
    std::uint32_t length;
    std::array<std::uint8_t, 16> afterLength;
    std::array<std::uint8_t, 8> data;
    std::array<std::uint8_t, 16> afterData;

    GuardedOutputs() { Reset(0); }
    explicit GuardedOutputs(std::uint32_t wanted) { Reset(wanted); }

    // Guards, the wanted identifier, the length and data sentinels.
    void Reset(std::uint32_t wanted);
    bool GuardsIntact() const;
    // Identifier, length and data as Reset left them.
    bool OutputsUntouched(std::uint32_t wanted) const;
};
static_assert(sizeof(GuardedOutputs) == 16 + 4 + 16 + 4 + 16 + 8 + 16, "no gaps between the guards");
