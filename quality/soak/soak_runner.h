// A run of steps in a worker process: generated from the seed until the
// number of export calls is reached, or the listed steps of a replay.
#pragma once

#include <cstdint>
#include <vector>

#include "quality/soak/process_usage.h"
#include "quality/soak/soak_model.h"

namespace soak {

struct RunResult {
    bool passed = true;
    Failure failure;
    std::uint64_t steps = 0;
    std::uint64_t calls = 0;
    Coverage seen;
    // A generated run: the process before the first step, after the warm-up
    // (the first tenth of the calls) and at the end.
    ProcessUsage atStart;
    ProcessUsage afterWarmUp;
    ProcessUsage atEnd;
    std::uint64_t warmUpCalls = 0;
};

// Prints every step before it runs.
void TraceSteps(bool on);

// Progress lines every `progressEvery` calls (0: none). The run fails with
// "resources" when the process's handles or private memory grew beyond noise
// from the end of the warm-up to the end of the run.
RunResult RunGenerated(std::uint64_t seed, std::uint64_t calls, bool plantedFault, std::uint64_t progressEvery);
RunResult RunListed(std::uint64_t seed, const std::vector<std::uint64_t>& steps, bool plantedFault);

} // namespace soak
