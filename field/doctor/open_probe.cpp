/*
 * Tries one open of the line in a child process and sorts what happened into an outcome.
 * ProbeOpen, in the parent, builds the command line, waits up to the time limit and passes the
 * child's output to ReadAnswer; RunOpenProbeChild, in the child, loads the driver, opens, closes
 * and reports each stage through Say. The two sides share the answer words below and the order of
 * the arguments, so a change to one side needs the same change to the other. The child writes each
 * stage word as it gets there, so the last one received shows where a hang or a crash took place.
 */
#include "field/doctor/open_probe.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "field/doctor/debug_output_capture.h"
#include "field/loader/driver_library.h"
#include "field/loader/file_paths.h"
#include "field/loader/library_search.h"
#include "field/loader/windows_error_text.h"
#include "interfaces/channel_interface.h"
#include "toolkit/child_process.h"
#include "toolkit/number_text.h"

namespace {

constexpr std::size_t kMaxAnswer = 256 * 1024;
// Trace lines after the first 1000 are dropped while the other answer lines are still read, so a
// chatty driver cannot hide the result.
constexpr std::size_t kMaxTraceLines = 1000;

// The answer lines of the child, in the order it writes them.
constexpr char kNoDriver[] = "no-driver ";
constexpr char kOpening[] = "opening";
constexpr char kResult[] = "result ";
constexpr char kChannel[] = "channel ";
constexpr char kBoard[] = "board ";
constexpr char kClosed[] = "closed";
constexpr char kTrace[] = "trace ";
constexpr char kDone[] = "done";

// Searching backwards from position 0 can match at the start of the line and nowhere else, so this
// is a prefix test that does not scan the line.
bool Starts(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Call it after Starts has matched: on a line shorter than the prefix, substr throws.
std::string After(const std::string& line, const char* prefix) { return line.substr(std::strlen(prefix)); }

// What the child said, line by line.
struct Answer {
    bool noDriver = false;
    bool opening = false;
    bool returned = false;
    bool closed = false;
    bool done = false;
    std::string driverError;
};

// Stage flags go into the returned Answer, facts for the caller straight into result. A line that
// matches no answer word is skipped. Trace text keeps its prefix on the way, so a driver line that
// reads "done" arrives as "trace done" and is not taken for the end of the child.
Answer ReadAnswer(const std::string& output, OpenProbeResult& result)
{
    Answer answer;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // A child that dies in the middle of "closed" may leave "clos" with no newline; dropping
        // it keeps a half-written stage from counting.
        if (end == std::string::npos) {
            break; // a line cut short by the end of the child
        }
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (Starts(line, kTrace)) {
            if (result.trace.size() < kMaxTraceLines) {
                result.trace.push_back(After(line, kTrace));
            }
        } else if (Starts(line, kNoDriver)) {
            answer.noDriver = true;
            answer.driverError = After(line, kNoDriver);
        } else if (line == kOpening) {
            answer.opening = true;
        } else if (Starts(line, kResult)) {
            answer.returned = true;
            result.result = std::atoi(After(line, kResult).c_str());
        } else if (Starts(line, kChannel)) {
            result.channel = After(line, kChannel);
        } else if (Starts(line, kBoard)) {
            result.board = After(line, kBoard);
        } else if (line == kClosed) {
            answer.closed = true;
        } else if (line == kDone) {
            answer.done = true;
        }
    }
    return answer;
}

std::string Seconds(DWORD ms)
{
    const DWORD whole = ms / 1000;
    const DWORD tenths = (ms % 1000) / 100;
    return tenths == 0 ? std::to_string(whole) + " s" : std::to_string(whole) + "." + std::to_string(tenths) + " s";
}

} // namespace

OpenProbeResult ProbeOpen(const OpenProbeRequest& request)
{
    // The outcome starts as NotStarted, so the two early returns, for no child and for no driver,
    // need not set it.
    OpenProbeResult result;
    const std::string program = request.probeProgram.empty() ? ThisProgramPath() : request.probeProgram;
    std::string command = QuotedArgument(program);
    command.append(" ").append(kOpenProbeArgument);
    if (!request.dllDirectory.empty()) {
        command.append(" --dll-dir ").append(QuotedArgument(request.dllDirectory));
    }
    if (request.trace) {
        command.append(" --trace");
    }
    if (!request.boardFile.empty()) {
        command.append(" --board ").append(QuotedArgument(request.boardFile));
    }
    // Driver and rate come last because the child stops reading options at the first argument that
    // it does not know as one.
    command.append(" ").append(QuotedArgument(request.driverPath)).append(" ").append(std::to_string(request.rate));

    ChildProcess child(kMaxAnswer);
    if (!child.Start(command)) {
        result.windowsError = child.StartError();
        result.text = "the open's child process (" + program + ") could not be started: Windows error " +
                      WindowsErrorText(result.windowsError);
        return result;
    }
    child.CloseInput();
    DWORD exitCode = 0;
    const bool ended = child.Finish(request.timeoutMs, exitCode);
    const Answer answer = ReadAnswer(child.Output(), result);
    // Tested first because a child without a driver also writes "done"; further down it would pass
    // for a line opened and closed.
    if (answer.noDriver) {
        result.text = "the open's child process did not load the driver: " + answer.driverError;
        return result;
    }
    if (!ended) {
        // The result line is written between the open and the close, so having it means that
        // CANOpen came back and the close is what hangs.
        result.outcome = answer.returned ? OpenProbeOutcome::CloseHung : OpenProbeOutcome::OpenHung;
        result.text = answer.returned ? "CANClose did not end within " + Seconds(request.timeoutMs)
                                      : "the open did not end within " + Seconds(request.timeoutMs);
        return result;
    }
    // The child ended by itself but short of its last line. The missing stage names the culprit:
    // no "opening" means the load, no "result" means CANOpen, otherwise CANClose. An access
    // violation shows as 0xC0000005.
    if (!answer.done) {
        result.outcome = OpenProbeOutcome::Crashed;
        result.crashCode = exitCode;
        std::array<char, 16> code{};
        std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<unsigned long>(exitCode));
        result.text = std::string(!answer.opening ? "loading the driver" : !answer.returned ? "CANOpen" : "CANClose") +
                      " ended the process with code " + code.data();
        return result;
    }
    result.outcome = OpenProbeOutcome::Closed;
    return result;
}

namespace {

// Ends the process with the exception code as its exit code, which is how the parent gets to know
// the kind of fault.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* pointers)
{
    ExitProcess(pointers->ExceptionRecord->ExceptionCode);
}

// One answer line in one write, so that the trace lines of other threads do
// not cut into it.
void Say(std::string_view prefix, std::string_view text = {})
{
    std::array<char, 1024> line{};
    std::size_t used = 0;
    for (const std::string_view part : {prefix, text}) {
        for (const char c : part) {
            // Keeps one byte free for the closing newline: at most 1023 characters are sent and
            // the rest is cut. Line breaks inside the text become spaces, so one call stays one
            // line for ReadAnswer.
            if (used + 1 < line.size()) {
                line[used++] = c == '\n' || c == '\r' ? ' ' : c;
            }
        }
    }
    line[used++] = '\n';
    DWORD written = 0;
    // WriteFile goes past the C runtime's buffer and its newline translation. The line is out
    // before the next vendor call can crash, and no carriage return spoils the parent's exact
    // comparisons.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(used), &written, nullptr);
}

void SayTraceLine(std::string_view line) { Say(kTrace, line); }

} // namespace

int RunOpenProbeChild(int argc, char** argv)
{
    // Without this a fault could put up a system message box that waits for a click, and the
    // parent would see a hang instead of a crash.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
    bool trace = false;
    const char* boardFile = nullptr;
    // Arguments 0 and 1 are the program and the probe argument, so options start at 2.
    int next = 2;
    for (; next < argc; ++next) {
        const std::string_view arg = argv[next];
        if (arg == "--dll-dir" && next + 1 < argc) {
            // Has to happen before LoadDriverLibrary, since it changes where Windows looks for
            // libraries.
            SetDllDirectoryA(argv[++next]);
        } else if (arg == "--board" && next + 1 < argc) {
            boardFile = argv[++next];
        } else if (arg == "--trace") {
            trace = true;
        } else {
            break;
        }
    }
    std::uint32_t rate = 0;
    // Exactly two arguments must be left. With "--trace KOVRANE.dll 125" argc is 5 and the loop
    // stops at 3, so 3 + 2 fits.
    if (next + 2 != argc || ParseNumber(argv[next + 1], NumberBase::Decimal, 0xFFFFFFFFu, rate) != NumberParse::Ok) {
        std::fprintf(stderr, "usage: %s %s [--dll-dir DIR] [--trace] [--board FILE] DRIVER RATE\n", argv[0],
                     kOpenProbeArgument);
        return 2;
    }
    DriverLibrary driver;
    LineBuffer error;
    if (!LoadDriverLibrary(argv[next], driver, error)) {
        Say(kNoDriver, error.CStr());
        Say(kDone);
        return 0;
    }
    if (trace) {
        StartDebugOutputCapture(SayTraceLine);
    }
    // Written before the call so that a crash or hang inside CANOpen is not blamed on loading the
    // driver.
    Say(kOpening);
    const int opened = driver.open(rate);
    Say(kResult, std::to_string(opened));
    // Asked before the close, while the libraries that the open brought in are still in use.
    const std::string channel = LoadedModulePath(kChannelLibraryName);
    if (!channel.empty()) {
        Say(kChannel, channel);
    }
    const std::string board = boardFile == nullptr ? std::string() : LoadedModulePath(boardFile);
    if (!board.empty()) {
        Say(kBoard, board);
    }
    driver.close();
    if (trace) {
        StopDebugOutputCapture();
    }
    Say(kClosed);
    Say(kDone);
    // The vendor libraries' detach code is not what is being tried.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
