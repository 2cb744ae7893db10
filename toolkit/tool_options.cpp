// The tools' shared options: --help, --version, the stop options, strict number
// options.
#include "toolkit/tool_options.h"

#include <cstdio>

#include "toolkit/frame_text.h"

bool TakeTextOption(int argc, char** argv, int& i, const char*& value)
{
    if (i + 1 >= argc) {
        std::fprintf(stderr, "error: option %s needs a value (see --help)\n", argv[i]);
        return false;
    }
    value = argv[++i];
    return true;
}

bool TakeInterfaceOption(int argc, char** argv, int& i, const char*& value)
{
    const char* option = argv[i];
    const char* name = nullptr;
    if (!TakeTextOption(argc, argv, i, name)) {
        return false;
    }
    if (!IsLogInterfaceName(name)) {
        const std::string_view text(name);
        const std::size_t shown = text.size() < 40 ? text.size() : 40;
        std::fprintf(stderr,
                     "error: %s: '%.*s%s' cannot stand in a candump log line: an interface name is %s\n", option,
                     static_cast<int>(shown), name, shown < text.size() ? "..." : "", kLogInterfaceRule);
        return false;
    }
    value = name;
    return true;
}

bool TakeNumberOption(int argc, char** argv, int& i, NumberBase base, std::uint32_t min, std::uint32_t max,
                      std::uint32_t& value)
{
    const char* option = argv[i];
    const char* text = nullptr;
    if (!TakeTextOption(argc, argv, i, text)) {
        return false;
    }
    std::uint32_t parsed = 0;
    const NumberParse result = ParseNumber(text, base, max, parsed);
    if (result == NumberParse::NotANumber) {
        std::fprintf(stderr, "error: %s: '%s' is not a %s\n", option, text, NumberBaseName(base));
        return false;
    }
    if (result == NumberParse::TooManyDigits) {
        std::fprintf(stderr, "error: %s: '%s' has too many digits (%u to %u)\n", option, text,
                     static_cast<unsigned>(min), static_cast<unsigned>(max));
        return false;
    }
    if (result == NumberParse::OutOfRange || parsed < min) {
        std::fprintf(stderr, "error: %s: %s is out of range (%u to %u)\n", option, text, static_cast<unsigned>(min),
                     static_cast<unsigned>(max));
        return false;
    }
    value = parsed;
    return true;
}

bool IsVersionOption(std::string_view arg) { return arg == "--version"; }

void PrintToolVersion(const char* program)
{
    std::printf("%s %s (KOVRANE %s)\n", program, KOVRANE_VERSION, KOVRANE_VERSION);
}

const char* PackageVersion() { return KOVRANE_VERSION; }

bool AnswerHelpOrVersion(std::string_view arg, const ToolCommand& command)
{
    if (arg == "-h" || arg == "--help") {
        std::printf("%s", command.usage);
        return true;
    }
    if (IsVersionOption(arg)) {
        PrintToolVersion(command.program);
        return true;
    }
    return false;
}

OptionResult TakeStopOption(int argc, char** argv, int& i, const ToolCommand& command)
{
    if (command.stop == nullptr) {
        return OptionResult::notMine;
    }
    StopOptions& stop = *command.stop;
    const std::string_view arg = argv[i];
    if (arg == "--count" && command.countsFrames) {
        return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, 0xFFFFFFFF, stop.count));
    }
    if (arg == "--duration") {
        return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, 0xFFFFFFFF, stop.durationMs));
    }
    if (arg == "--ignore-stdin") {
        stop.watchInput = false;
        return OptionResult::taken;
    }
    return OptionResult::notMine;
}

void ReportUnknownArgument(const char* arg)
{
    std::fprintf(stderr, "error: unknown option %s (see --help)\n", arg);
}
