// A soak run in a worker: steps from the seed or a replay list, each done,
// observed and checked.
#include "quality/soak/soak_runner.h"

#include <cstdio>

#include "quality/soak/crash_guard.h"
#include "quality/soak/driver_watch.h"
#include "quality/soak/soak_world.h"
#include "sim/hub/simhub_scripts.h"

namespace soak {
namespace {

bool traceSteps = false;

bool RunStep(std::uint64_t seed, std::uint64_t number, SoakModel& model, RunResult& result)
{
    crash_guard::EnterStep(number);
    const Step step = GenerateStep(seed, number);
    if (traceSteps) {
        std::printf("step %llu: %s\n", static_cast<unsigned long long>(number), DescribeStep(step).c_str());
        std::fflush(stdout);
    }
    driver_watch::BeginStep();
    const std::uint32_t callsBefore = simhub_call_count();
    ExportOutcome outcome;
    if (IsExportCall(step.kind)) {
        outcome = CallExport(step);
        result.calls += step.kind == StepKind::close ? step.a : 1;
    } else {
        ApplyWorldStep(step);
    }
    ++result.steps;
    if (!model.Check(number, step, outcome, callsBefore, result.failure)) {
        result.passed = false;
        return false;
    }
    return true;
}

} // namespace

void TraceSteps(bool on)
{
    traceSteps = on;
}

RunResult RunGenerated(std::uint64_t seed, std::uint64_t calls, bool plantedFault, std::uint64_t progressEvery)
{
    RunResult result;
    SoakModel model(plantedFault);
    result.atStart = MeasureProcess();
    result.warmUpCalls = calls / 10;
    bool warm = false;
    std::uint64_t number = 0;
    for (; result.calls < calls; ++number) {
        const std::uint64_t before = result.calls;
        if (!RunStep(seed, number, model, result)) {
            break;
        }
        if (!warm && result.calls >= result.warmUpCalls) {
            result.afterWarmUp = MeasureProcess();
            warm = true;
        }
        if (progressEvery != 0 && result.calls / progressEvery != before / progressEvery) {
            std::printf("kovrane-soak: %llu calls\n",
                        static_cast<unsigned long long>(result.calls / progressEvery * progressEvery));
            std::fflush(stdout);
        }
    }
    result.seen = model.Seen();
    result.atEnd = MeasureProcess();
    if (result.passed) {
        const std::string growth = UsageGrowth(result.afterWarmUp, result.atEnd);
        if (!growth.empty()) {
            result.passed = false;
            result.failure.step = number == 0 ? 0 : number - 1;
            result.failure.kind = "resources";
            result.failure.message = growth;
        }
    }
    return result;
}

RunResult RunListed(std::uint64_t seed, const std::vector<std::uint64_t>& steps, bool plantedFault)
{
    RunResult result;
    SoakModel model(plantedFault);
    for (const std::uint64_t number : steps) {
        if (!RunStep(seed, number, model, result)) {
            break;
        }
    }
    result.seen = model.Seen();
    return result;
}

} // namespace soak
