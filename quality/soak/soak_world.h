// The world around the driver during a soak run: the stand-ins on the search
// path, a bus and a registry of this process's own, and the steps that change
// them or call an export.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "harness/guarded_outputs.h"
#include "quality/soak/soak_step.h"

namespace soak {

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
