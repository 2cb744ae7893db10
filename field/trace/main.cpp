// kovrane-trace: captures the driver's trace lines on a running system from
// the shared debugger output, without touching the host server.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "field/trace/buffer_holder.h"
#include "field/trace/debug_output_listener.h"
#include "field/trace/silence_hint.h"
#include "field/trace/trace_line.h"
#include "toolkit/frame_text.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "toolkit/wall_clock.h"

namespace {

// The longest wait for one write, and so roughly how late a stop request or the end of --duration
// is noticed while nothing is written.
constexpr DWORD kPollMs = 50;
constexpr ULONGLONG kDebuggerCheckMs = 2000;
// The size of two tables: the process ids counted for the summary and those already reported as
// debugged.
constexpr std::size_t kMaxWriters = 64;
// The trace carries the bytes of a frame but not its identifier. The log
// gives every traced frame this extended identifier, which no CANopen object
// has (CANopen uses standard identifiers only), so that no decoder takes a
// traced frame for NMT (000) or any other object.
constexpr std::uint32_t kNoIdentifier = 0x1FFFFFFF;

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
    "                     \"(1436509052.249713) can0 1FFFFFFF#01A0 T\", T for a frame sent, R for\n"
    "                     one received. The trace carries no identifier: every frame has the\n"
    "                     extended identifier 1FFFFFFF, which no CANopen object uses\n"
    "  --count N          stop after N trace lines\n"
    "  --duration MS      stop after MS ms\n"
    "  --interface NAME   interface name written in the log (default can0): 1 to 15\n"
    "                     letters, digits, '-', '_' or '.'\n"
    "  --all              print the other processes' debugger output as well\n"
    "  --pid PID          only the output of process PID (the host server's, when several\n"
    "                     programs on the machine trace)\n"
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
    "  kovrane-trace --global --count 100\n"
    "  kovrane-trace --pid 1234 -o host.log\n";

// Zero or null means that an option is not in force: no log without output, no filter with pid 0,
// and no limit while stop.count or stop.durationMs is 0.
struct TraceOptions {
    const char* output = nullptr;
    const char* interfaceName = "can0";
    bool all = false;
    bool global = false;
    std::uint32_t pid = 0; // --pid: only this process's output (0: every process)
    StopOptions stop;
};

// Matches only the options particular to this tool. The others, such as --count and --duration,
// are answered with notMine, and the command carries the address of options.stop to receive their
// values. The index i goes by reference to the helpers that take an option's value.
ToolStart ParseOptions(int argc, char** argv, TraceOptions& options)
{
    const ToolCommand command{"kovrane-trace", kUsage, &options.stop};
    return ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "-o" || arg == "--output") {
            return Took(TakeTextOption(argc, argv, i, options.output));
        }
        if (arg == "--interface") {
            return Took(TakeInterfaceOption(argc, argv, i, options.interfaceName));
        }
        if (arg == "--all") {
            options.all = true;
            return OptionResult::taken;
        }
        if (arg == "--pid") {
            // The range starts at 1 because 0 in options.pid already stands for every process.
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, 0xFFFFFFFFu, options.pid));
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
    // A process id is entered once, however many lines it writes. After 64 different ids further
    // ones are not entered, so the count in the summary stops at 64.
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

// Standard output, one WriteFile per line: the C runtime's stdout costs a
// write per piece on a console or a pipe, which the capture cannot afford
// while every traced call of the host waits for it.
class LineOutput {
public:
    LineOutput() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)) {}
    void Write(DWORD pid, std::string_view text)
    {
        const int prefix = std::snprintf(line_.data(), line_.size(), "[%lu] ", pid);
        if (prefix < 0) {
            return;
        }
        std::size_t used = static_cast<std::size_t>(prefix);
        // One byte is held back for the line feed. The longest prefix, "[4294967295] ", has 13
        // characters, which leaves room for kLineCapacity + 18, so a text of up to kLineCapacity
        // is written whole and only a longer one is cut.
        const std::size_t room = line_.size() - used - 1;
        const std::size_t length = text.size() < room ? text.size() : room;
        std::memcpy(line_.data() + used, text.data(), length);
        used += length;
        line_[used++] = '\n';
        DWORD written = 0;
        // Prefix, text and line feed go out in this single call, so the line reaches a console or
        // pipe in one piece.
        WriteFile(handle_, line_.data(), static_cast<DWORD>(used), &written, nullptr);
    }

private:
    HANDLE handle_;
    std::array<char, TraceLineJoiner::kLineCapacity + 32> line_{};
};

// The hosts with a debugger attached, each reported once.
class DebuggerWatch {
public:
    // Runs once before the capture and then about every 2 seconds, so a debugger attached later is
    // noticed as well. The ids kept in reported_ stop the same message from coming again at each
    // check.
    void Check()
    {
        FindDebuggedDriverHosts([this](DWORD pid, const char* exeName) {
            for (std::size_t i = 0; i < count_; ++i) {
                if (reported_[i] == pid) {
                    // Leaves only the callback; the walk goes on with the next process.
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

// The buffer is taken before the log is opened, so a start that fails because another viewer holds
// it leaves an existing log file as it was. After that the loop moves each write from the listener
// through the joiner to onLine, until a stop is requested from any side. The log is closed before
// the summary is printed, and its result decides the exit status.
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
    case ListenStart::Held: {
        std::fprintf(stderr, "error: another debugger-output viewer holds the %sbuffer; close it and start "
                             "kovrane-trace again\n",
                     options.global ? "global " : "");
        // Looked up only for the message. At most four holders are listed, and none when the
        // event's name cannot be read, in which case the error above stands alone.
        const BufferHolders holders = FindBufferHolders(options.global);
        for (std::size_t i = 0; i < holders.count; ++i) {
            std::fprintf(stderr, "  it is held by process %lu (%s)\n", holders.found[i].pid,
                         holders.found[i].exeName[0] != '\0' ? holders.found[i].exeName.data() : "name not known");
        }
        return 1;
    }
    case ListenStart::Denied:
        std::fprintf(stderr, "error: the %sdebugger-output buffer cannot be taken (Windows error %lu)%s\n",
                     options.global ? "global " : "", GetLastError(),
                     options.global ? "; --global needs administrator rights" : "");
        return 1;
    }

    const bool toFile = options.output != nullptr;
    std::FILE* log = nullptr;
    if (toFile) {
        // Mode "wb" empties an existing file.
        log = std::fopen(options.output, "wb"); // plain line feeds, as candump writes them
        if (log == nullptr) {
            std::fprintf(stderr, "error: cannot write the log file %s\n", options.output);
            return 1;
        }
    }
    // Comes after the starts that can fail, so each return above happens before stop handling is
    // in place, and StopCompleted at the end matches this call.
    InstallStopRequest(options.stop.watchInput);
    std::fprintf(stderr, "kovrane-trace: listening to the debugger output of %s\n",
                 options.global ? "this session and the services" : "this session");
    std::fflush(stderr);

    DebuggerWatch debuggers;
    // The first check comes ahead of the loop, so a debugger that is already attached is reported
    // at once and not after 2 seconds.
    debuggers.Check();
    Writers writers;
    TraceLineJoiner joiner;
    std::uint32_t traced = 0;
    std::uint32_t frames = 0;
    std::uint32_t others = 0;
    const ULONGLONG start = GetTickCount64();
    ULONGLONG lastCheck = start;
    std::string piece;
    LineBuffer logLine;
    LineOutput out;
    // Called by the joiner with a joined line and the id of its writer. A line that does not parse
    // as a driver trace is counted in others, shown only with --all, and reaches neither the log
    // nor the --count limit.
    const auto onLine = [&](DWORD pid, std::string_view text) {
        TraceLine line;
        if (!ParseTraceLine(text, line)) {
            ++others;
            if (options.all) {
                out.Write(pid, text);
            }
            return;
        }
        // ParseTraceLine skipped the leading tabs in its own copy of the view, so they are still
        // here and are removed again before printing.
        while (!text.empty() && text.front() == '\t') {
            text.remove_prefix(1);
        }
        ++traced;
        writers.Note(pid);
        out.Write(pid, text);
        // The two wait kinds are printed and counted in traced but make no log entry, so the
        // summary can show more trace lines than frames.
        if (log != nullptr && (line.kind == TraceKind::Send || line.kind == TraceKind::Receive)) {
            // The log carries the wall-clock time at which the line arrived here, not the driver's
            // tick. A value of 1436509052249713 is split into 1436509052 seconds and 249713
            // microseconds.
            const std::uint64_t micros = UnixMicroseconds();
            CanFrame frame = line.frame;
            frame.id = kNoIdentifier;
            FormatLogLine(logLine, frame, micros / 1000000, static_cast<std::uint32_t>(micros % 1000000),
                          options.interfaceName);
            std::fprintf(log, "%s %s\n", logLine.CStr(), line.kind == TraceKind::Send ? "T" : "R");
            ++frames;
        }
        // Counts trace lines of every kind, not just logged frames. The request only marks the
        // stop; the loop ends when it next tests for it.
        if (options.stop.count != 0 && traced >= options.stop.count) {
            RequestStop("count reached");
        }
    };
    while (!StopRequested()) {
        const ULONGLONG now = GetTickCount64();
        // Tested before each wait, so the capture also ends on time when no process writes
        // anything.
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
            // The log is flushed only in a quiet moment. A burst of frames is thus not slowed by a
            // disk write for each, yet the file is up to date soon after the burst.
            if (log != nullptr) {
                std::fflush(log);
            }
            continue;
        }
        // The filter stands before the joiner, so with --pid the other processes take none of its
        // slots, and their output is not counted among the skipped lines either.
        if (options.pid == 0 || pid == options.pid) {
            joiner.Take(pid, piece, onLine);
        }
    }
    bool written = true;
    if (log != nullptr) {
        // The flush brings out what is still buffered, and ferror catches a write that failed
        // earlier in the capture.
        written = std::fflush(log) == 0 && std::ferror(log) == 0;
        // fclose stands first in the condition so that it runs even when written is already false;
        // the second operand then keeps the earlier failure.
        written = std::fclose(log) == 0 && written;
    }
    std::fprintf(stderr,
                 "kovrane-trace: %u trace lines from %u processes, %u frames logged, %u other lines skipped, %u "
                 "handovers that a writer never finished (%s)\n",
                 static_cast<unsigned>(traced), static_cast<unsigned>(writers.Count()), static_cast<unsigned>(frames),
                 static_cast<unsigned>(others), static_cast<unsigned>(listener.Rearmed()), StopReason());
    // The reasons are gathered only now, from the processes still running at the end of the
    // capture, and only when not one trace line came.
    if (traced == 0) {
        const std::string why = ExplainSilence(GatherSilenceFacts(options.global, options.pid));
        std::fputs(why.c_str(), stderr);
    }
    if (!written) {
        std::fprintf(stderr, "error: writing the log to %s failed\n", options.output);
    }
    StopCompleted();
    return written ? 0 : 1;
}
