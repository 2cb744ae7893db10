// The world around the driver during a soak run: the stand-ins on the search
// path, a bus and a registry of this process's own, and the steps that change
// them or call an export.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "soak_step.h"

namespace soak {

// The three output areas of CANReceive, each between guard bytes.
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

    void Reset(std::uint32_t wanted);
    bool GuardsIntact() const;
    bool OutputsUntouched(std::uint32_t wanted) const;
};

struct ExportOutcome {
    int result = 0;
    bool badInput = false;   // a length above 8 or a null address
    std::uint32_t wanted = 0; // CANReceive: the identifier asked for
    GuardedOutputs outputs{};
};

// The stand-ins, the bus, the registry and the driver; false with a message
// when something is missing.
bool PrepareWorld(std::string& error);
void ReleaseWorld();

void ApplyWorldStep(const Step& step);
ExportOutcome CallExport(const Step& step);

} // namespace soak
