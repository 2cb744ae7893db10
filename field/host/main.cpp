// kovrane-host: a console that loads the driver library and calls its five
// exports one at a time, as the host server does. Commands come from the
// command line, from a script file or from standard input.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/tool_options.h"
#include "field/host/console_command.h"
#include "field/host/console_session.h"
#include "field/host/debug_output_capture.h"
#include "field/host/doctor_command.h"
#include "field/host/load_probe.h"
#include "field/host/driver_library.h"

namespace {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitCommandFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDriver = 3;

constexpr std::size_t kMaxLine = 512;
constexpr std::size_t kMaxLineWords = kMaxLine / 2; // a word and its blank take two characters at least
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

enum class Pass { Check, Run };

struct Processing {
    Pass pass = Pass::Check;
    ConsoleSession* session = nullptr;
    bool keepGoing = false;
    int status = kExitOk;
};

void RaiseStatus(Processing& processing, int status)
{
    if (status == kExitUsage || processing.status == kExitOk) {
        processing.status = status;
    }
}

// Parses (and in the run pass, runs) the commands in one list of words.
// False when processing is to stop.
bool ProcessWords(std::span<const std::string_view> words, const char* where, Processing& processing)
{
    return VisitCommands(words, [&](std::span<const std::string_view> commandWords) {
        ConsoleCommand command;
        LineText error;
        if (!ParseCommand(commandWords, command, error)) {
            ConsoleError("%s: %s", where, error.CStr());
            RaiseStatus(processing, kExitUsage);
            return processing.pass == Pass::Check || processing.keepGoing;
        }
        if (processing.pass == Pass::Check) {
            return true;
        }
        if (!processing.session->Run(command)) {
            RaiseStatus(processing, kExitCommandFailed);
            return processing.keepGoing;
        }
        return true;
    });
}

// Reads one line into line; false at the end of the file. An overlong line is
// consumed whole and reported through tooLong.
bool ReadLine(std::FILE* file, std::array<char, kMaxLine>& line, bool& tooLong)
{
    tooLong = false;
    if (std::fgets(line.data(), static_cast<int>(line.size()), file) == nullptr) {
        return false;
    }
    if (std::strchr(line.data(), '\n') == nullptr && !std::feof(file)) {
        tooLong = true;
        int c = 0;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

// One line of a script or of standard input.
bool ProcessLine(const char* name, unsigned lineNumber, std::array<char, kMaxLine>& line, bool tooLong,
                 Processing& processing)
{
    std::array<char, kMaxLine + 32> where{};
    std::snprintf(where.data(), where.size(), "%s:%u", name, lineNumber);
    if (tooLong) {
        ConsoleError("%s: the line is longer than %u characters", where.data(), static_cast<unsigned>(kMaxLine - 2));
        RaiseStatus(processing, kExitUsage);
        return processing.pass == Pass::Check || processing.keepGoing;
    }
    std::array<std::string_view, kMaxLineWords> words{};
    bool overflow = false;
    const std::size_t count = SplitWords(line.data(), words, overflow);
    return ProcessWords(std::span<const std::string_view>(words.data(), count), where.data(), processing);
}

bool ProcessScript(std::FILE* file, const char* name, Processing& processing)
{
    std::array<char, kMaxLine> line{};
    unsigned lineNumber = 0;
    bool tooLong = false;
    bool goOn = true;
    while (goOn && ReadLine(file, line, tooLong)) {
        goOn = ProcessLine(name, ++lineNumber, line, tooLong, processing);
    }
    return goOn;
}

// A line that holds only "quit" or "exit" ends the console.
bool IsQuitLine(const char* line)
{
    std::array<std::string_view, 2> words{};
    bool overflow = false;
    const std::size_t count = SplitWords(line, words, overflow);
    return count == 1 && (words[0] == "quit" || words[0] == "exit");
}

void ProcessInput(Processing& processing)
{
    DWORD mode = 0;
    const bool interactive = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    if (interactive) {
        processing.keepGoing = true; // someone is typing: report and go on
    }
    std::array<char, kMaxLine> line{};
    unsigned lineNumber = 0;
    bool tooLong = false;
    for (;;) {
        if (interactive) {
            std::printf("kovrane> ");
            std::fflush(stdout);
        }
        if (!ReadLine(stdin, line, tooLong)) {
            return;
        }
        if (IsQuitLine(line.data())) {
            return;
        }
        Processing check; // the whole line is checked before any of it runs
        ProcessLine("stdin", ++lineNumber, line, tooLong, check);
        if (check.status != kExitOk) {
            RaiseStatus(processing, check.status);
            if (!processing.keepGoing) {
                return;
            }
            continue;
        }
        if (!ProcessLine("stdin", lineNumber, line, false, processing)) {
            return;
        }
    }
}

void PrintTraceLine(std::string_view line)
{
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

// Returns the index of the first command word, or -1 after a usage error
// (or -2 after --help).
int ParseOptions(int argc, char** argv, Options& options)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        if (arg == "--") {
            return i + 1;
        }
        if (arg == "-h" || arg == "--help") {
            return -2;
        }
        if (IsVersionOption(arg)) {
            return -3;
        }
        if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.session.verbose = true;
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
        } else if (arg == "--dll") {
            if (!TakeTextOption(argc, argv, i, options.dllPath)) {
                return -1;
            }
        } else if (arg == "--dll-dir") {
            if (!TakeTextOption(argc, argv, i, options.dllDir)) {
                return -1;
            }
        } else if (arg == "--script") {
            if (!TakeTextOption(argc, argv, i, options.script)) {
                return -1;
            }
        } else if (arg == "--interface") {
            if (!TakeTextOption(argc, argv, i, options.session.interfaceName)) {
                return -1;
            }
        } else if (arg == "--sdo-timeout") {
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, kMaxWaitMs, options.session.sdoTimeoutMs)) {
                return -1;
            }
        } else {
            ConsoleError("unknown option %s (see --help)", argv[i]);
            return -1;
        }
    }
    return i;
}

bool IsFolder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A relative folder is taken from the current folder, once, now. False,
// with a message, when it is no folder.
bool FullFolder(const char* dllDir, std::string& folder)
{
    if (!IsFolder(dllDir)) {
        ConsoleError("--dll-dir: %s is not a folder", dllDir);
        return false;
    }
    std::array<char, MAX_PATH> full{};
    const DWORD length = GetFullPathNameA(dllDir, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        ConsoleError("--dll-dir: the path %s is too long", dllDir);
        return false;
    }
    folder.assign(full.data(), length);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The doctor's load probe: a child of its own that loads one library.
    if (argc > 1 && std::string_view(argv[1]) == kLoadProbeArgument) {
        return RunLoadProbeChild(argc, argv);
    }
    Options options;
    const int first = ParseOptions(argc, argv, options);
    if (first == -2) {
        std::printf("%s%s", kUsage, kCommandHelp);
        return kExitOk;
    }
    if (first == -3) {
        PrintToolVersion("kovrane-host");
        return kExitOk;
    }
    if (first < 0) {
        return kExitUsage;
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
            ConsoleError("more than %u words of commands on the command line", static_cast<unsigned>(words.size()));
            return kExitUsage;
        }
    }
    const std::span<const std::string_view> argumentWords(words.data(), wordCount);
    if (options.script != nullptr && wordCount > 0) {
        ConsoleError("give the commands either on the command line or with --script, not both");
        return kExitUsage;
    }

    // First pass: check every command before the driver is touched.
    Processing processing;
    ScriptFile script;
    if (options.script != nullptr) {
        script.reset(std::fopen(options.script, "r"));
        if (script == nullptr) {
            ConsoleError("cannot open the script %s", options.script);
            return kExitUsage;
        }
        ProcessScript(script.get(), options.script, processing);
    } else {
        ProcessWords(argumentWords, "command line", processing);
    }
    if (processing.status != kExitOk) {
        return processing.status;
    }

    if (options.dllDir != nullptr) {
        if (!FullFolder(options.dllDir, options.session.open.dllDir)) {
            return kExitUsage;
        }
        SetDllDirectoryA(options.session.open.dllDir.c_str());
    }
    LineText defaultPath;
    const char* path = options.dllPath;
    if (path == nullptr) {
        if (!DefaultDriverPath(defaultPath)) {
            ConsoleError("cannot tell the folder of this program; give the driver library with --dll");
            return kExitNoDriver;
        }
        path = defaultPath.CStr();
    }
    options.session.open.driverPath = path;
    options.session.open.trace = options.trace;
    DriverLibrary driver;
    LineText error;
    if (!LoadDriverLibrary(path, driver, error)) {
        ConsoleError("%s", error.CStr());
        return kExitNoDriver;
    }
    if (options.trace) {
        StartDebugOutputCapture(PrintTraceLine);
    }

    ConsoleSession session(driver, options.session);
    processing.pass = Pass::Run;
    processing.session = &session;
    processing.keepGoing = options.keepGoing;
    if (script != nullptr) {
        std::rewind(script.get());
        ProcessScript(script.get(), options.script, processing);
    } else if (wordCount > 0) {
        ProcessWords(argumentWords, "command line", processing);
    } else {
        ProcessInput(processing);
    }
    session.Finish();

    if (options.trace) {
        StopDebugOutputCapture();
    }
    std::fflush(stdout);
    FreeDriverLibrary(driver);
    return processing.status;
}
