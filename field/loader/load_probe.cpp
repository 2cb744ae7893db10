// The load probe: a library loaded in a child process of its own with a time
// limit, and what became of it.
#include "field/loader/load_probe.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "field/loader/file_paths.h"
#include "field/loader/windows_error_text.h"
#include "toolkit/child_process.h"

namespace {

// Loads a library in a child process, so that a hang or crash in its start-up code ends the child
// and not the caller. ProbeLibraryLoad builds the command line and waits; RunLoadProbeChild takes
// the arguments in that same order, does the load and reports in lines on standard output;
// ReadAnswer turns those lines into the result. Both ends share the line constants below, and the
// closing "done" line separates a finished run from one that died midway.
constexpr std::size_t kMaxAnswer = 64 * 1024;

// The answer lines of the child.
constexpr char kLoaded[] = "loaded";
// The trailing space belongs to the prefix: what follows it is the value itself, so "refused 126"
// gives error 126.
constexpr char kRefused[] = "refused ";
constexpr char kMissing[] = "missing ";
constexpr char kDone[] = "done";

std::string Format(const char* format, unsigned long value)
{
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// The answer lines turned into the result; false when the child's answer is incomplete.
bool ReadAnswer(const std::string& answer, LoadProbeResult& result)
{
    bool done = false;
    bool said = false;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string::npos) {
            end = answer.size();
        }
        std::string line = answer.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // For a last line without a newline, end is the answer's size, so start passes it and the
        // loop ends.
        start = end + 1;
        if (line == kLoaded) {
            result.outcome = LoadProbeOutcome::Loaded;
            said = true;
        } else if (line.rfind(kRefused, 0) == 0) {
            result.outcome = LoadProbeOutcome::Refused;
            result.windowsError = static_cast<DWORD>(std::strtoul(line.c_str() + std::strlen(kRefused), nullptr, 10));
            said = true;
        } else if (line.rfind(kMissing, 0) == 0) {
            result.missingEntries.push_back(line.substr(std::strlen(kMissing)));
        } else if (line == kDone) {
            done = true;
        }
    }
    // A child that dies during the entry lookups has said "loaded" but not "done", so both are
    // required.
    return said && done;
}

} // namespace

LoadProbeResult ProbeLibraryLoad(const std::string& path, std::span<const char* const> entries,
                                 const LoadProbeOptions& options)
{
    LoadProbeResult result;
    const std::string program = options.probeProgram.empty() ? ThisProgramPath() : options.probeProgram;
    std::string command = QuotedArgument(program);
    command.append(" ").append(kLoadProbeArgument);
    if (!options.dllDirectory.empty()) {
        command.append(" --dll-dir ").append(QuotedArgument(options.dllDirectory));
    }
    // The order is fixed by the child: the probe argument, the optional --dll-dir pair, the path,
    // then the entries.
    command.append(" ").append(QuotedArgument(path));
    for (const char* entry : entries) {
        command.append(" ").append(QuotedArgument(entry));
    }

    ChildProcess child(kMaxAnswer);
    if (!child.Start(command)) {
        result.windowsError = child.StartError();
        result.text = "the load probe (" + program + ") could not be started: Windows error " +
                      WindowsErrorText(result.windowsError);
        return result;
    }
    child.CloseInput();
    DWORD exitCode = 0;
    if (!child.Finish(options.timeoutMs, exitCode)) {
        result.outcome = LoadProbeOutcome::TimedOut;
        result.text = Format("loading it did not end within %lu ms: its start-up code hangs", options.timeoutMs);
        return result;
    }
    const std::string answer = child.Output();

    if (!ReadAnswer(answer, result)) {
        // Replaces a Loaded outcome that ReadAnswer may already have set from a partial answer.
        result.outcome = LoadProbeOutcome::Crashed;
        result.crashCode = exitCode;
        result.text = Format("loading it ended the process with code 0x%08lX: its start-up code crashed", exitCode);
        // An answer of "loaded" without "done" places the crash after LoadLibraryA returned, in
        // the lookups.
        if (!result.missingEntries.empty() || answer.find(kLoaded) != std::string::npos) {
            result.text = Format("it loaded, but looking up its entry points ended the process with code 0x%08lX",
                                 exitCode);
        }
        return result;
    }
    if (result.outcome == LoadProbeOutcome::Refused) {
        result.text = "LoadLibrary failed with Windows error " + WindowsErrorText(result.windowsError);
    } else if (!result.missingEntries.empty()) {
        result.text = "it loaded, but GetProcAddress finds no";
        for (const std::string& entry : result.missingEntries) {
            result.text.append(" ").append(entry);
        }
    } else {
        result.text = "it loaded, and every entry point looked up was found";
    }
    return result;
}

namespace {

// Makes the exception code the exit code, so an access violation reaches the parent as 0xC0000005
// and appears in its crash text.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* pointers)
{
    ExitProcess(pointers->ExceptionRecord->ExceptionCode);
}

// Writes straight to the handle without a C runtime buffer, so lines already said survive a crash
// or TerminateProcess.
void Say(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int RunLoadProbeChild(int argc, char** argv)
{
    // An error box would keep the child waiting for a click until the time limit, and a refusal
    // would then look like a hang.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
    // argv[0] is the program and argv[1] the probe argument, so the options start at 2.
    int next = 2;
    if (next + 1 < argc && std::string_view(argv[next]) == "--dll-dir") {
        // Has to come before LoadLibraryA, whose search it changes.
        SetDllDirectoryA(argv[next + 1]);
        next += 2;
    }
    if (next >= argc) {
        std::fprintf(stderr, "usage: %s %s [--dll-dir DIR] PATH [ENTRY...]\n", argv[0], kLoadProbeArgument);
        return 2;
    }
    const HMODULE module = LoadLibraryA(argv[next]);
    if (module == nullptr) {
        Say(std::string(kRefused).append(std::to_string(GetLastError())));
        Say(kDone);
        // A refused load is still a completed probe: the error travels in the answer line, not in
        // the exit code.
        return 0;
    }
    Say(kLoaded);
    for (int i = next + 1; i < argc; ++i) {
        if (GetProcAddress(module, argv[i]) == nullptr) {
            Say(std::string(kMissing).append(argv[i]));
        }
    }
    Say(kDone);
    // The library stays loaded: its detach code is not what is being probed.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
