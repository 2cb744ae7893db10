// Shrinking a failing run to the shortest sequence of steps that still fails.
#include "quality/soak/soak_shrink.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "quality/soak/soak_worker.h"

namespace soak {
namespace {

constexpr int kMaxReplays = 600;
constexpr DWORD kMaxShrinkMs = 10 * 60 * 1000;

class Replayer {
public:
    Replayer(std::uint64_t seed, bool plantedFault, std::string kind)
        : seed_(seed), plantedFault_(plantedFault), kind_(std::move(kind)), started_(GetTickCount())
    {
    }

    bool OutOfBudget() const { return replays_ >= kMaxReplays || GetTickCount() - started_ > kMaxShrinkMs; }

    // The steps fail the same invariant on their own.
    bool Fails(const std::vector<std::uint64_t>& steps)
    {
        ++replays_;
        WorkerRequest request;
        request.seed = seed_;
        request.plantedFault = plantedFault_;
        request.steps = &steps;
        const WorkerReport report = RunWorker(request);
        return report.present && report.failed && report.kind == kind_;
    }

    int Replays() const { return replays_; }

private:
    std::uint64_t seed_;
    bool plantedFault_;
    std::string kind_;
    DWORD started_;
    int replays_ = 0;
};

std::vector<std::uint64_t> Range(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> steps;
    steps.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::uint64_t number = first; number <= last; ++number) {
        steps.push_back(number);
    }
    return steps;
}

// Delta debugging (ddmin): remove chunks, then complements of chunks, as
// long as what is left still fails.
std::vector<std::uint64_t> Minimize(std::vector<std::uint64_t> steps, Replayer& replayer)
{
    std::size_t parts = 2;
    while (steps.size() >= 2 && !replayer.OutOfBudget()) {
        const std::size_t chunk = (steps.size() + parts - 1) / parts;
        bool reduced = false;
        for (std::size_t start = 0; start < steps.size() && !reduced && !replayer.OutOfBudget(); start += chunk) {
            const std::size_t end = std::min(steps.size(), start + chunk);
            const std::vector<std::uint64_t> subset(steps.begin() + static_cast<std::ptrdiff_t>(start),
                                                    steps.begin() + static_cast<std::ptrdiff_t>(end));
            if (parts > 2 && replayer.Fails(subset)) {
                steps = subset;
                parts = 2;
                reduced = true;
                break;
            }
            std::vector<std::uint64_t> complement(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(start));
            complement.insert(complement.end(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
            if (!complement.empty() && replayer.Fails(complement)) {
                steps = complement;
                parts = std::max<std::size_t>(parts - 1, 2);
                reduced = true;
            }
        }
        if (!reduced) {
            if (parts >= steps.size()) {
                break;
            }
            parts = std::min(parts * 2, steps.size());
        }
    }
    return steps;
}

} // namespace

ShrinkResult ShrinkFailure(std::uint64_t seed, bool plantedFault, std::uint64_t failingStep, const std::string& kind)
{
    Replayer replayer(seed, plantedFault, kind);
    ShrinkResult result;
    // The shortest run of the last steps that fails on its own.
    for (std::uint64_t window = 8;; window *= 4) {
        const std::uint64_t first = failingStep + 1 > window ? failingStep + 1 - window : 0;
        const std::vector<std::uint64_t> steps = Range(first, failingStep);
        if (replayer.Fails(steps)) {
            result.reproduced = true;
            result.steps = steps;
            break;
        }
        if (first == 0 || replayer.OutOfBudget()) {
            break;
        }
    }
    if (result.reproduced) {
        result.steps = Minimize(std::move(result.steps), replayer);
    }
    result.replays = replayer.Replays();
    return result;
}

} // namespace soak
