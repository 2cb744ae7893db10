// The soak tool's random numbers: every step is drawn from its own generator,
// seeded by the run's seed and the step's number, so that any subsequence of
// a run can be replayed step for step.
#pragma once

#include <cstdint>

class StepRandom {
public:
    StepRandom(std::uint64_t seed, std::uint64_t step)
        : state_(seed * 0x9E3779B97F4A7C15ull ^ (step + 1) * 0xBF58476D1CE4E5B9ull)
    {
    }

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // 0 to n - 1; n > 0.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    // True with the chance of `percent` in 100.
    bool Percent(std::uint32_t percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};
