// kovrane-host: a console that loads the driver library and calls its
// exports one at a time, as the host server does. Commands come from the
// command line, from a script file or from standard input.
#include <windows.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "field/console/console_command.h"
#include "field/console/console_input.h"
#include "field/console/console_output.h"
#include "field/console/console_session.h"
#include "field/doctor/debug_output_capture.h"
#include "field/doctor/doctor_command.h"
#include "field/doctor/open_probe.h"
#include "field/loader/driver_library.h"
#include "field/loader/file_paths.h"
#include "field/loader/load_probe.h"
#include "toolkit/tool_error.h"
#include "toolkit/tool_options.h"

namespace {

constexpr std::size_t kMaxArgumentWords = 1024;

const char kUsage[] =
    "Usage: kovrane-host [OPTION...] [COMMAND...]\n"
    "       kovrane-host [--dll PATH] doctor [DOCTOR OPTION...]\n"
    "Loads the driver library KOVRANE.dll and calls its exports CANOpen, CANSend, CANReceive,\n"
    "CANSetReceiveMask and CANClose, one call at a time.\n"
    "Without commands on the command line or --script, commands are read from standard input.\n"
    "\n"
    "Options (before the commands):\n"
    "  --dll PATH          the driver library to load (default: KOVRANE.dll beside this program)\n"
    "  --dll-dir DIR       also search DIR for the libraries the driver loads (SetDllDirectory)\n"
    "  --script FILE       read commands from FILE, one or more per line\n"
    "  --trace             print the driver's debugger output as it is written\n"
    "  -v, --verbose       print every frame sent (TX) and received (RX)\n"
    "  --sdo-timeout MS    wait at most MS ms for each SDO answer (default 1000)\n"
    "  --keep-going        go on after a command fails (the exit status still says so)\n"
    "  --interface NAME    interface name printed with each frame (default can0)\n"
    "  --version           the version of this program\n"
    "  -h, --help          this text\n"
    "\n"
    "doctor: what the driver will load and read at its next CANOpen, and what stops a line; each\n"
    "finding is an error, a warning or a note with its fix (see kovrane-host doctor --help).\n"
    "\n"
    "Exit status: 0 all commands succeeded, 1 a command failed, 2 a usage error (nothing was run\n"
    "when the command line or the script has one), 3 the driver library could not be loaded.\n"
    "\n"
    "Examples:\n"
    "  kovrane-host doctor\n"
    "  kovrane-host doctor --dll-dir ..\\sim --open 125\n"
    "\n";

struct Options {
    const char* dllPath = nullptr;
    const char* dllDir = nullptr;
    const char* script = nullptr;
    bool trace = false;
    bool keepGoing = false;
    SessionOptions session;
};

// The script stays open for both passes and is closed on every way out.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScriptFile = std::unique_ptr<std::FILE, FileCloser>;

bool g_printTrace = false; // --trace

// A line of the debugger output: the session looks for the hub's word on a
// refused bus port; with --trace it goes out with the output of the command
// that made it.
void TakeDebuggerLine(std::string_view line)
{
    NoteDebuggerLine(line);
    if (g_printTrace) {
        ConsolePrint("%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

// The options before the commands; firstCommand is the index of the first
// command word.
ToolStart ParseOptions(int argc, char** argv, Options& options, int& firstCommand)
{
    static const std::string usage = std::string(kUsage) + kCommandHelp;
    const ToolCommand command{"kovrane-host", usage.c_str(), nullptr};
    return ParseToolOptions(
        argc, argv, command,
        [&](std::string_view arg, int& i) {
            if (arg == "--trace") {
                options.trace = true;
                return OptionResult::taken;
            }
            if (arg == "-v" || arg == "--verbose") {
                options.session.verbose = true;
                return OptionResult::taken;
            }
            if (arg == "--keep-going") {
                options.keepGoing = true;
                return OptionResult::taken;
            }
            if (arg == "--dll") {
                return Took(TakeTextOption(argc, argv, i, options.dllPath));
            }
            if (arg == "--dll-dir") {
                return Took(TakeTextOption(argc, argv, i, options.dllDir));
            }
            if (arg == "--script") {
                return Took(TakeTextOption(argc, argv, i, options.script));
            }
            if (arg == "--interface") {
                return Took(TakeTextOption(argc, argv, i, options.session.interfaceName));
            }
            if (arg == "--sdo-timeout") {
                return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, kMaxWaitMs,
                                             options.session.sdoTimeoutMs));
            }
            return OptionResult::notMine;
        },
        &firstCommand);
}

} // namespace

int main(int argc, char** argv)
{
    // The doctor's load probe: a child of its own that loads one library.
    if (argc > 1 && std::string_view(argv[1]) == kLoadProbeArgument) {
        return RunLoadProbeChild(argc, argv);
    }
    // The doctor's --open: a child of its own that opens the line once.
    if (argc > 1 && std::string_view(argv[1]) == kOpenProbeArgument) {
        return RunOpenProbeChild(argc, argv);
    }
    Options options;
    int first = argc;
    const ToolStart start = ParseOptions(argc, argv, options, first);
    if (start != ToolStart::run) {
        return ExitStatusOf(start);
    }
    if (first < argc && std::string_view(argv[first]) == "doctor") {
        return RunDoctorCommand(argc - first, argv + first, options.dllPath, options.dllDir);
    }

    // Every word of the command line after the options, split at blanks so
    // that a quoted "open 125" counts as two words.
    static std::array<std::string_view, kMaxArgumentWords> words{};
    std::size_t wordCount = 0;
    for (int i = first; i < argc; ++i) {
        bool overflow = false;
        wordCount += SplitWords(argv[i], std::span(words).subspan(wordCount), overflow);
        if (overflow) {
            ToolError("more than %u words of commands on the command line", static_cast<unsigned>(words.size()));
            return kExitUsage;
        }
    }
    const std::span<const std::string_view> argumentWords(words.data(), wordCount);
    if (options.script != nullptr && wordCount > 0) {
        ToolError("give the commands either on the command line or with --script, not both");
        return kExitUsage;
    }

    // Every command is checked before the driver is touched.
    ScriptFile script;
    int checked = kExitOk;
    if (options.script != nullptr) {
        script.reset(std::fopen(options.script, "r"));
        if (script == nullptr) {
            ToolError("cannot open the script %s", options.script);
            return kExitUsage;
        }
        checked = CheckCommandScript(script.get(), options.script);
    } else {
        checked = CheckCommandWords(argumentWords);
    }
    if (checked != kExitOk) {
        return checked;
    }

    if (options.dllDir != nullptr) {
        if (!TakeFolderOption("--dll-dir", options.dllDir, options.session.open.dllDir)) {
            return kExitUsage;
        }
        SetDllDirectoryA(options.session.open.dllDir.c_str());
    }
    LineBuffer defaultPath;
    const char* path = options.dllPath;
    if (path == nullptr) {
        if (!DefaultDriverPath(defaultPath)) {
            ToolError("cannot tell the folder of this program; give the driver library with --dll");
            return kExitNoDriver;
        }
        path = defaultPath.CStr();
    }
    options.session.open.driverPath = path;
    options.session.open.trace = options.trace;
    DriverLibrary driver;
    LineBuffer error;
    if (!LoadDriverLibrary(path, driver, error)) {
        ToolError("%s", error.CStr());
        return kExitNoDriver;
    }
    StartConsoleOutput();
    g_printTrace = options.trace;
    StartDebugOutputCapture(TakeDebuggerLine);

    ConsoleSession session(driver, options.session);
    int status = kExitOk;
    if (script != nullptr) {
        std::rewind(script.get());
        status = RunCommandScript(script.get(), options.script, session, options.keepGoing);
    } else if (wordCount > 0) {
        status = RunCommandWords(argumentWords, session, options.keepGoing);
    } else {
        DWORD mode = 0;
        const bool interactive = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
        status = RunCommandInput(stdin, interactive, session, options.keepGoing);
    }
    session.Finish();

    StopDebugOutputCapture();
    FlushConsoleOutput();
    FreeDriverLibrary(driver);
    return status;
}
