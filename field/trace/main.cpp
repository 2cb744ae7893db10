// kovrane-trace: captures the driver's trace lines on a running system from
// the shared debugger output, without touching the host server.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <bit>
#include <cstdio>
#include <string>
#include <string_view>

#include "toolkit/frame_text.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "field/trace/debug_output_listener.h"
#include "field/trace/trace_line.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr ULONGLONG kDebuggerCheckMs = 2000;
constexpr std::size_t kMaxWriters = 64;

const char kUsage[] =
    "Usage: kovrane-trace [OPTION...]\n"
    "Prints the trace lines of KOVRANE.dll from every process of this session, with the\n"
    "writer's process id, as they are written to the debugger output. The driver traces the\n"
    "board path while \"CANMonitor\" in its driver key is not 0; the channel path writes no trace.\n"
    "It reads the system's shared debugger-output buffer, as debugger-output viewers do: only\n"
    "one viewer can hold it, and a process with a debugger attached writes to its debugger instead.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  also write the traced frames as a \"candump -l\" log to FILE:\n"
    "                     \"(1436509052.249713) can0 000#01A0 T\", T for a frame sent, R for one\n"
    "                     received; the trace carries no identifier, so each frame has 000\n"
    "  --count N          stop after N trace lines\n"
    "  --duration MS      stop after MS ms\n"
    "  --interface NAME   interface name written in the log (default can0)\n"
    "  --all              print the other processes' debugger output as well\n"
    "  --global           listen to services too (the global buffer; needs administrator rights)\n"
    "  --ignore-stdin     do not read standard input\n"
    "  --version          the version of this program\n"
    "  -h, --help         this text\n"
    "\n"
    "It stops on Ctrl-C, when its console is closed, after --count or --duration, or when a\n"
    "line \"quit\" or the end of standard input is read (unless --ignore-stdin). A summary goes to\n"
    "standard error. Exit status: 0 ok, 1 the buffer could not be taken or the log not written,\n"
    "2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  kovrane-trace\n"
    "  kovrane-trace --duration 60000 -o board.log\n"
    "  kovrane-trace --global --count 100\n";

struct TraceOptions {
    const char* output = nullptr;
    const char* interfaceName = "can0";
    bool all = false;
    bool global = false;
    StopOptions stop;
};

using PreciseTimeFn = void(WINAPI*)(FILETIME*);

std::uint64_t UnixMicroseconds(PreciseTimeFn precise)
{
    FILETIME now{};
    if (precise != nullptr) {
        precise(&now);
    } else {
        GetSystemTimeAsFileTime(&now);
    }
    constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return (ticks - kEpochDifference) / 10;
}

ToolStart ParseOptions(int argc, char** argv, TraceOptions& options)
{
    const ToolCommand command{"kovrane-trace", kUsage, &options.stop};
    return ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "-o" || arg == "--output") {
            return Took(TakeTextOption(argc, argv, i, options.output));
        }
        if (arg == "--interface") {
            return Took(TakeTextOption(argc, argv, i, options.interfaceName));
        }
        if (arg == "--all") {
            options.all = true;
            return OptionResult::taken;
        }
        if (arg == "--global") {
            options.global = true;
            return OptionResult::taken;
        }
        return OptionResult::notMine;
    });
}

// The processes seen writing, for the summary; bounded.
class Writers {
public:
    void Note(DWORD pid)
    {
        for (std::size_t i = 0; i < count_; ++i) {
            if (pids_[i] == pid) {
                return;
            }
        }
        if (count_ < pids_.size()) {
            pids_[count_++] = pid;
        }
    }
    std::size_t Count() const { return count_; }

private:
    std::array<DWORD, kMaxWriters> pids_{};
    std::size_t count_ = 0;
};

// The hosts with a debugger attached, each reported once.
class DebuggerWatch {
public:
    void Check()
    {
        FindDebuggedDriverHosts([this](DWORD pid, const char* exeName) {
            for (std::size_t i = 0; i < count_; ++i) {
                if (reported_[i] == pid) {
                    return;
                }
            }
            if (count_ < reported_.size()) {
                reported_[count_++] = pid;
            }
            std::fprintf(stderr,
                         "kovrane-trace: a debugger is attached to process %lu (%s), which has KOVRANE.dll loaded: "
                         "its trace goes to that debugger and does not reach this capture\n",
                         pid, exeName);
            std::fflush(stderr);
        });
    }

private:
    std::array<DWORD, kMaxWriters> reported_{};
    std::size_t count_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    TraceOptions options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }

    DebugOutputListener listener;
    switch (listener.Start(options.global)) {
    case ListenStart::Listening:
        break;
    case ListenStart::Held:
        std::fprintf(stderr, "error: another debugger-output viewer holds the %sbuffer; close it and start "
                             "kovrane-trace again\n",
                     options.global ? "global " : "");
        return 1;
    case ListenStart::Denied:
        std::fprintf(stderr, "error: the %sdebugger-output buffer cannot be taken (Windows error %lu)%s\n",
                     options.global ? "global " : "", GetLastError(),
                     options.global ? "; --global needs administrator rights" : "");
        return 1;
    }

    const bool toFile = options.output != nullptr;
    std::FILE* log = nullptr;
    if (toFile) {
        log = std::fopen(options.output, "wb"); // plain line feeds, as candump writes them
        if (log == nullptr) {
            std::fprintf(stderr, "error: cannot write the log file %s\n", options.output);
            return 1;
        }
    }
    InstallStopRequest(options.stop.watchInput);
    const auto precise = std::bit_cast<PreciseTimeFn>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime"));
    std::fprintf(stderr, "kovrane-trace: listening to the debugger output of %s\n",
                 options.global ? "this session and the services" : "this session");
    std::fflush(stderr);

    DebuggerWatch debuggers;
    debuggers.Check();
    Writers writers;
    TraceLineJoiner joiner;
    std::uint32_t traced = 0;
    std::uint32_t frames = 0;
    std::uint32_t others = 0;
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lastCheck = start;
    std::string piece;
    LineText logLine;
    const auto onLine = [&](DWORD pid, std::string_view text) {
        TraceLine line;
        if (!ParseTraceLine(text, line)) {
            ++others;
            if (options.all) {
                std::printf("[%lu] %.*s\n", pid, static_cast<int>(text.size()), text.data());
            }
            return;
        }
        while (!text.empty() && text.front() == '\t') {
            text.remove_prefix(1);
        }
        ++traced;
        writers.Note(pid);
        std::printf("[%lu] %.*s\n", pid, static_cast<int>(text.size()), text.data());
        if (log != nullptr && (line.kind == TraceKind::Send || line.kind == TraceKind::Receive)) {
            const std::uint64_t micros = UnixMicroseconds(precise);
            FormatLogLine(logLine, line.frame, micros / 1000000, static_cast<std::uint32_t>(micros % 1000000),
                          options.interfaceName);
            std::fprintf(log, "%s %s\n", logLine.CStr(), line.kind == TraceKind::Send ? "T" : "R");
            ++frames;
        }
        if (options.stop.count != 0 && traced >= options.stop.count) {
            RequestStop("count reached");
        }
    };
    while (!StopRequested()) {
        const ULONGLONG now = GetTickCount64();
        if (options.stop.durationMs != 0 && now - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        if (now - lastCheck >= kDebuggerCheckMs) {
            lastCheck = now;
            debuggers.Check();
        }
        DWORD pid = 0;
        if (!listener.Next(kPollMs, pid, piece)) {
            std::fflush(stdout);
            if (log != nullptr) {
                std::fflush(log);
            }
            continue;
        }
        joiner.Take(pid, piece, onLine);
    }
    std::fflush(stdout);
    bool written = true;
    if (log != nullptr) {
        written = std::fflush(log) == 0 && std::ferror(log) == 0;
        written = std::fclose(log) == 0 && written;
    }
    std::fprintf(stderr,
                 "kovrane-trace: %u trace lines from %u processes, %u frames logged, %u other lines skipped (%s)\n",
                 static_cast<unsigned>(traced), static_cast<unsigned>(writers.Count()), static_cast<unsigned>(frames),
                 static_cast<unsigned>(others), StopReason());
    if (!written) {
        std::fprintf(stderr, "error: writing the log to %s failed\n", options.output);
    }
    StopCompleted();
    return written ? 0 : 1;
}
