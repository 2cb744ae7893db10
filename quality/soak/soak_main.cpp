// kovrane-soak: seeded random sequences of export calls against the stand-ins,
// with random vendor results, registry states and library presence, and the
// driver's invariants checked after every step. A failure is reported with
// its seed and the shortest sequence of steps found that reproduces it.
//
//   kovrane-soak [--calls N] [--seed S]   a run of N export calls (default 1000000)
//   kovrane-soak --seed S --steps 4,17,90 replays these steps of seed S
//   kovrane-soak --self-check ...         plants a fault to show a failure report
//   kovrane-soak --help                   every option, with examples
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/number_text.h"
#include "toolkit/tool_options.h"
#include "quality/soak/crash_guard.h"
#include "quality/soak/soak_runner.h"
#include "quality/soak/soak_shrink.h"
#include "quality/soak/soak_step.h"
#include "quality/soak/soak_worker.h"
#include "quality/soak/soak_world.h"

namespace {

// Runs one executable in two roles: the tool starts a worker, and the worker drives the driver and
// leaves a report that the tool reads. Keeping the steps in a worker process lets the tool outlive
// a crash or a hang and still report it. A step is generated from the seed and its number, so a
// short list of numbers is enough to describe a failing sequence. After a failure in a generated
// run, other than a growth in resources, the tool has the sequence shrunk and prints the command
// that replays it.
constexpr std::uint64_t kDefaultCalls = 1000000;
constexpr std::uint64_t kDefaultSeed = 1;
constexpr std::uint64_t kProgressEvery = 100000;

// Filled by ParseOptions and read by both roles. When replay is set the listed steps decide the
// run and calls has no effect on a worker.
struct Options {
    std::uint64_t calls = kDefaultCalls;
    std::uint64_t seed = kDefaultSeed;
    bool plantedFault = false;
    bool worker = false;
    std::string report;
    std::string stepsFile;
    std::vector<std::uint64_t> steps;
    bool replay = false;
    bool trace = false;
};

// The parser also takes --worker, --report and --steps-file, which this text leaves out; they
// belong to the worker role.
constexpr char kUsage[] =
    "usage: kovrane-soak [--calls N] [--seed S] [--trace] [--self-check]\n"
    "       kovrane-soak --seed S --steps N,N,... [--trace] [--self-check]\n"
    "  --calls N      export calls in the run, 1 to 4294967295 (default 1000000)\n"
    "  --seed S       seed of the random sequence, 0 to 4294967295 (default 1)\n"
    "  --steps LIST   replay these steps of the seed's sequence, in this order\n"
    "  --trace        print every step as it runs\n"
    "  --self-check   count a trace line of a board-path CANSend as a failure, to show\n"
    "                 how a failure is reported and shrunk\n"
    "  -h, --help     this text\n"
    "  --version      the version of this program\n"
    "\n"
    "Exit status: 0 every invariant held, 1 a failure (with its seed and the shortest sequence\n"
    "found that reproduces it), 2 a usage error or a world that cannot be set up.\n"
    "\n"
    "Examples:\n"
    "  kovrane-soak                          a million calls with seed 1\n"
    "  kovrane-soak --calls 20000 --seed 7   a short run, as the test command makes\n"
    "  kovrane-soak --seed 5 --steps 78,82   replays a shortest sequence that a failure printed\n";
static_assert(kDefaultCalls == 1000000 && kDefaultSeed == 1, "the usage text gives the defaults");

// Splits at the commas and appends each number, so a second --steps adds to the first. On failure
// the numbers read so far stay in the list, and the caller gives up on the command line.
bool ParseSteps(const char* text, std::vector<std::uint64_t>& steps)
{
    const std::string_view list = text != nullptr ? text : "";
    std::size_t start = 0;
    // The bound includes the end of the text, so the part after a trailing comma, or an empty
    // list, is still handed to ParseNumber instead of being passed over.
    while (start <= list.size()) {
        // Without another comma the search gives npos, which is cut to the length. For "4,17,90"
        // the ends are 1, 4 and 7, and start then becomes 8, past the length of 7, which ends the
        // loop.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::uint32_t number = 0;
        if (ParseNumber(list.substr(start, comma - start), NumberBase::Decimal, UINT32_MAX, number) !=
            NumberParse::Ok) {
            return false;
        }
        steps.push_back(number);
        start = comma + 1;
    }
    return !steps.empty();
}

ToolStart ParseOptions(int argc, char** argv, Options& options)
{
    const ToolCommand command{"kovrane-soak", kUsage, nullptr};
    // The callback gets the argument index by reference and passes it on, so that taking an
    // option's value can move the index past it. An argument it doesn't know goes back to
    // ParseToolOptions as notMine.
    const ToolStart start = ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        std::uint32_t number = 0;
        const char* text = nullptr;
        if (arg == "--calls") {
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, UINT32_MAX, number)) {
                return OptionResult::failed;
            }
            options.calls = number;
            return OptionResult::taken;
        }
        if (arg == "--seed") {
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, UINT32_MAX, number)) {
                return OptionResult::failed;
            }
            options.seed = number;
            return OptionResult::taken;
        }
        if (arg == "--steps") {
            if (!TakeTextOption(argc, argv, i, text)) {
                return OptionResult::failed;
            }
            if (!ParseSteps(text, options.steps)) {
                std::fprintf(stderr, "error: --steps: '%s' is not a list of step numbers separated by commas\n",
                             text);
                return OptionResult::failed;
            }
            options.replay = true;
            return OptionResult::taken;
        }
        if (arg == "--trace") {
            options.trace = true;
            return OptionResult::taken;
        }
        if (arg == "--self-check") {
            options.plantedFault = true;
            return OptionResult::taken;
        }
        if (arg == "--worker") {
            options.worker = true;
            return OptionResult::taken;
        }
        if (arg == "--report" || arg == "--steps-file") {
            if (!TakeTextOption(argc, argv, i, text)) {
                return OptionResult::failed;
            }
            if (arg == "--report") {
                options.report = text;
            } else {
                options.stepsFile = text;
                // A list from a file is a replay just like --steps; the file itself is read later,
                // in the worker.
                options.replay = true;
            }
            return OptionResult::taken;
        }
        return OptionResult::notMine;
    });
    // Checked after the whole command line, since --report may come after --worker. A help,
    // version or error result is left as it is.
    if (start == ToolStart::run && options.worker && options.report.empty()) {
        std::fprintf(stderr, "error: a worker needs --report\n");
        return ToolStart::usageError;
    }
    return start;
}

// A worker: runs the steps in this process and writes the report.
int RunAsWorker(const Options& options)
{
    // The guard goes in before the world is prepared, so that a crash while the driver is being
    // loaded is reported too.
    if (!crash_guard::Install(options.report.c_str())) {
        std::fprintf(stderr, "kovrane-soak: cannot write %s\n", options.report.c_str());
        return 2;
    }
    std::vector<std::uint64_t> steps = options.steps;
    if (!options.stepsFile.empty() && !soak::ReadStepsFile(options.stepsFile.c_str(), steps)) {
        std::fprintf(stderr, "kovrane-soak: cannot read %s\n", options.stepsFile.c_str());
        return 2;
    }
    std::string error;
    if (!soak::PrepareWorld(error)) {
        std::fprintf(stderr, "kovrane-soak: %s\n", error.c_str());
        return 2;
    }
    soak::TraceSteps(options.trace);
    // Only the driver's import of GetTickCount is patched, so this reads the real clock and not
    // the simulated one.
    const DWORD started = GetTickCount();
    // A replay runs the listed steps; otherwise steps are generated for the requested number of
    // export calls.
    const soak::RunResult result =
        options.replay ? soak::RunListed(options.seed, steps, options.plantedFault)
                       : soak::RunGenerated(options.seed, options.calls, options.plantedFault, kProgressEvery);
    // Released before the verdict is written, so that a crash during the release reaches the
    // report as a crash and not as a pass.
    soak::ReleaseWorld();
    // Growth is judged over a whole generated run, so the three measurements are printed with the
    // failure to show where it arose.
    if (!options.replay && result.failure.kind == "resources") {
        std::printf("kovrane-soak: process at the start %s, after the warm-up of %llu calls %s, at the end %s\n",
                    soak::DescribeUsage(result.atStart).c_str(), static_cast<unsigned long long>(result.warmUpCalls),
                    soak::DescribeUsage(result.afterWarmUp).c_str(), soak::DescribeUsage(result.atEnd).c_str());
    }
    if (!result.passed) {
        crash_guard::WriteReport(
            soak::FailReport(result.failure.step, result.failure.kind, result.failure.message).c_str());
        return crash_guard::kFailed;
    }
    crash_guard::WriteReport(soak::PassReport(result.steps, result.calls).c_str());
    // A replay prints no summary here, because the tool prints its own line for it.
    if (!options.replay) {
        const soak::Coverage& seen = result.seen;
        // The unsigned tick difference stays right across a wrap of the counter; 12,500 ms prints
        // as 12.5 s.
        std::printf("kovrane-soak: seed %llu: %llu export calls in %llu steps (%.1f s), every invariant held\n",
                    static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(result.calls),
                    static_cast<unsigned long long>(result.steps), (GetTickCount() - started) / 1000.0);
        // The coverage counts tell how much a passing run exercised: a zero means that its
        // invariants were never put to the test on that path.
        std::printf("kovrane-soak: opens %llu (channel attempts %llu, board paths %llu, from the hardware registry "
                    "%llu), lines opened %llu, frames sent %llu, delivered %llu, channel library messages read "
                    "%llu, waits on a stopped board line %llu, scripted vendor results %llu, error boxes %llu, "
                    "trace writes %llu\n",
                    static_cast<unsigned long long>(seen.opens), static_cast<unsigned long long>(seen.channelOpens),
                    static_cast<unsigned long long>(seen.boardOpens), static_cast<unsigned long long>(seen.registryOpens),
                    static_cast<unsigned long long>(seen.opened), static_cast<unsigned long long>(seen.sent),
                    static_cast<unsigned long long>(seen.delivered),
                    static_cast<unsigned long long>(seen.libraryMessages),
                    static_cast<unsigned long long>(seen.stoppedWaits), static_cast<unsigned long long>(seen.scriptedCalls),
                    static_cast<unsigned long long>(seen.boxes), static_cast<unsigned long long>(seen.traceWrites));
    }
    if (!options.replay) {
        std::printf("kovrane-soak: process at the start %s, after the warm-up of %llu calls %s, at the end %s\n",
                    soak::DescribeUsage(result.atStart).c_str(), static_cast<unsigned long long>(result.warmUpCalls),
                    soak::DescribeUsage(result.afterWarmUp).c_str(), soak::DescribeUsage(result.atEnd).c_str());
    }
    return crash_guard::kPassed;
}

// Generates each step again from the seed to describe it, without running it, so this works in the
// tool, where no driver is loaded.
void PrintSteps(std::uint64_t seed, const std::vector<std::uint64_t>& steps)
{
    for (const std::uint64_t number : steps) {
        std::printf("  step %8llu: %s\n", static_cast<unsigned long long>(number),
                    soak::DescribeStep(soak::GenerateStep(seed, number)).c_str());
    }
}

// Writes the form that ParseSteps reads back: steps 78 and 82 become "78,82", with no spaces, so
// that the list stays one argument in a shell.
std::string StepList(const std::vector<std::uint64_t>& steps)
{
    std::string list;
    for (const std::uint64_t number : steps) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(number);
    }
    return list;
}

// The tool: a worker runs the steps; on a failure, more workers replay
// shorter sequences until the shortest one that still fails is found.
int RunAsTool(const Options& options)
{
    soak::WorkerRequest request;
    request.seed = options.seed;
    request.plantedFault = options.plantedFault;
    request.trace = options.trace;
    request.calls = options.calls;
    // Points at the caller's list without copying it, so options must outlive the request. Null
    // asks for a generated run.
    request.steps = options.replay ? &options.steps : nullptr;
    const soak::WorkerReport report = soak::RunWorker(request);
    // Without a report there is no step or kind to shrink from, so the exit code is all that can
    // be passed on.
    if (!report.present) {
        std::printf("kovrane-soak: seed %llu: the worker ended with exit code %d and no report\n",
                    static_cast<unsigned long long>(options.seed), report.exitCode);
        return 1;
    }
    // The worker has already summed up a passing generated run, so only a replay gets a line here.
    if (!report.failed) {
        if (options.replay) {
            std::printf("kovrane-soak: seed %llu: the %zu steps ran, every invariant held\n",
                        static_cast<unsigned long long>(options.seed), options.steps.size());
        }
        return 0;
    }
    std::printf("kovrane-soak: seed %llu: FAILED at step %llu [%s]: %s\n", static_cast<unsigned long long>(options.seed),
                static_cast<unsigned long long>(report.step), report.kind.c_str(), report.message.c_str());
    // A replay is printed as it was given and not shrunk again.
    if (options.replay) {
        PrintSteps(options.seed, options.steps);
        return 1;
    }
    if (report.kind == "resources") {
        return 1; // a growth over the whole run: no shorter sequence shows it
    }
    std::printf("kovrane-soak: looking for the shortest sequence that reproduces it\n");
    // The search starts many processes and can take a while; flushing shows the line beforehand
    // even when the output is buffered.
    std::fflush(stdout);
    const soak::ShrinkResult shrunk = soak::ShrinkFailure(options.seed, options.plantedFault, report.step, report.kind);
    // Some failures need state built up by the whole run, so finding no shorter sequence is an
    // expected outcome and the result is still a failure.
    if (!shrunk.reproduced) {
        std::printf("kovrane-soak: no shorter sequence reproduces it (%d replays); the whole run up to step %llu does\n",
                    shrunk.replays, static_cast<unsigned long long>(report.step));
        return 1;
    }
    std::printf("kovrane-soak: shortest sequence found (%zu steps, %d replays) that reproduces it:\n",
                shrunk.steps.size(), shrunk.replays);
    PrintSteps(options.seed, shrunk.steps);
    // The planted fault comes from the option and not from the seed, so the printed command must
    // repeat --self-check or the replay would pass.
    std::printf("kovrane-soak: replay it with: kovrane-soak --seed %llu --steps %s%s\n",
                static_cast<unsigned long long>(options.seed), StepList(shrunk.steps).c_str(),
                options.plantedFault ? " --self-check" : "");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    // Help, version and usage errors end here, before a worker is started or a report file is
    // created.
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }
    return options.worker ? RunAsWorker(options) : RunAsTool(options);
}
