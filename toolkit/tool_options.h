// The command line of every tool: -h/--help and --version, the options that
// say when to stop (--count, --duration, --ignore-stdin), strict number and
// text values, and one message for an argument that no one takes.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/argument_text.h"
#include "toolkit/number_text.h"

// Takes argv[i + 1] as the value of option argv[i]; on success advances i.
// Prints "error: OPTION ..." to standard error and returns false otherwise.
bool TakeNumberOption(int argc, char** argv, int& i, NumberBase base, std::uint32_t min, std::uint32_t max,
                      std::uint32_t& value);
// Takes argv[i + 1] as a text value.
bool TakeTextOption(int argc, char** argv, int& i, const char*& value);
// Takes argv[i + 1] as the interface name of the log lines a tool writes;
// a name outside the rule of frame_text.h is told with the rule.
bool TakeInterfaceOption(int argc, char** argv, int& i, const char*& value);

// Every tool answers --version with its name and the version of the package.
bool IsVersionOption(std::string_view arg);
void PrintToolVersion(const char* program);
const char* PackageVersion(); // "1.0.0"

// When a tool stops, besides Ctrl-C, a closed console and a "quit" line or the
// end of standard input (see stop_request.h).
struct StopOptions {
    std::uint32_t count = 0;      // --count N: after N frames (0: no limit)
    std::uint32_t durationMs = 0; // --duration MS (0: no limit)
    bool watchInput = true;       // --ignore-stdin clears it
};

// What a tool's own option parser made of one argument.
enum class OptionResult { notMine, taken, failed };
constexpr OptionResult Took(bool ok)
{
    return ok ? OptionResult::taken : OptionResult::failed;
}

struct ToolCommand {
    const char* program;        // for --version
    const char* usage;          // printed by --help
    StopOptions* stop;          // null: the tool takes no stop options
    bool countsFrames = true;   // whether it takes --count
};

enum class ToolStart { run, finished, usageError }; // finished: --help or --version answered

// The shared steps of a tool's command line, one argument at a time.
bool AnswerHelpOrVersion(std::string_view arg, const ToolCommand& command);
OptionResult TakeStopOption(int argc, char** argv, int& i, const ToolCommand& command);
void ReportUnknownArgument(const char* arg);

// Runs the command line: an argument that did not arrive as typed (a
// character outside the code page, see argument_text.h) is a usage error;
// then each argument goes to takeOwn(arg, i) first, then to
// the stop options; one that neither takes is a usage error. With
// firstOperand, the tool takes operands after its options: the options end
// at the first argument that does not start with '-' (or after "--"), and
// firstOperand is its index (argc when there is none).
template <typename TakeOwn>
ToolStart ParseToolOptions(int argc, char** argv, const ToolCommand& command, TakeOwn takeOwn,
                           int* firstOperand = nullptr)
{
    if (!ArgumentsArriveAsTyped()) {
        return ToolStart::usageError;
    }
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (firstOperand != nullptr && (arg.size() < 2 || arg[0] != '-')) {
            break;
        }
        if (firstOperand != nullptr && arg == "--") {
            ++i;
            break;
        }
        if (AnswerHelpOrVersion(arg, command)) {
            return ToolStart::finished;
        }
        OptionResult result = takeOwn(arg, i);
        if (result == OptionResult::notMine) {
            result = TakeStopOption(argc, argv, i, command);
        }
        if (result == OptionResult::notMine) {
            ReportUnknownArgument(argv[i]);
            return ToolStart::usageError;
        }
        if (result == OptionResult::failed) {
            return ToolStart::usageError;
        }
    }
    if (firstOperand != nullptr) {
        *firstOperand = i;
    }
    return ToolStart::run;
}

// The exit status of a tool whose command line did not start a run: 0 after
// --help or --version, 2 after a usage error.
constexpr int ExitStatusOf(ToolStart start)
{
    return start == ToolStart::finished ? 0 : 2;
}
