// The shortest sequence of steps found that reproduces a failure: first the
// shortest run of the last steps before the failure that still fails on its
// own (in a fresh worker), then delta debugging on it, every candidate
// replayed in a worker of its own and kept when it fails the same invariant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct ShrinkResult {
    bool reproduced = false;
    std::vector<std::uint64_t> steps;
    int replays = 0;
};

ShrinkResult ShrinkFailure(std::uint64_t seed, bool plantedFault, std::uint64_t failingStep, const std::string& kind);

} // namespace soak
