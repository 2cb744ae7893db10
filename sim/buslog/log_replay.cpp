// kovrane-buslog --replay: a candump log played onto the bus with its recorded
// gaps.
#include "sim/buslog/log_replay.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "sim/attach/bus_attach.h"
#include "sim/buslog/log_lines.h"
#include "sim/frames/port_send.h"
#include "sim/frames/sim_frame.h"
#include "toolkit/frame_text.h"
#include "toolkit/stop_request.h"

namespace {

constexpr std::uint32_t kReportedLines = 20;    // broken lines told one by one, then only counted
constexpr DWORD kSleepSliceMs = 20;             // a long gap is slept in slices, to see a stop request
constexpr std::int64_t kSpinBelowUs = 2000;     // the last part of a gap is waited without sleeping
constexpr ULONGLONG kTransmitWaitMs = 1000;     // wire timing: how long a frame waits for its transmit queue
constexpr DWORD kEmptyLogPollMs = 250;          // --loop 0: how often a log without frames is looked at again

bool Passes(const ReplayOptions& options, std::uint32_t id)
{
    if (options.filterCount == 0) {
        return true;
    }
    for (std::size_t i = 0; i < options.filterCount; ++i) {
        const IdFilter& filter = options.filters[i];
        if ((id & filter.mask) == (filter.id & filter.mask)) {
            return true;
        }
    }
    return false;
}

// A frame to play and when: microseconds after the log's first frame, as
// recorded (a time stamp that runs back counts as no gap).
struct ReplayFrame {
    std::uint64_t offsetUs = 0;
    SimFrame frame{};
};

enum class Loaded { Frames, NoFrames, Failed };

// The log as read: the frames that pass the filters, and the counts of one pass.
struct ReplayLog {
    std::vector<ReplayFrame> frames;
    std::uint32_t logged = 0; // frame lines, filtered ones included
    std::uint32_t broken = 0; // broken lines
};

const char* BrokenReason(const LogLine& line, const char* parseReason)
{
    if (line.holdsNul) {
        return "holds a NUL byte";
    }
    if (line.tooLong) {
        return "longer than 511 characters";
    }
    return parseReason;
}

// Reads the whole log once. Broken lines are told with their numbers (the
// first ones); with --strict the first ends the replay before anything is
// played.
Loaded LoadLog(const ReplayOptions& options, ReplayLog& log)
{
    log = ReplayLog{};
    std::FILE* file = std::fopen(options.file, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "error: cannot read the log file %s\n", options.file);
        return Loaded::Failed;
    }
    LogLines lines(file);
    LogLine line;
    bool first = true;
    std::uint64_t firstMicros = 0;
    std::uint64_t lastMicros = 0;
    bool failed = false;
    while (!failed && lines.Next(line)) {
        LogRecord record;
        const char* reason = nullptr;
        const LogLineKind kind = line.holdsNul || line.tooLong ? LogLineKind::Broken
                                                               : ParseLogLine(line.text, record, reason);
        if (kind == LogLineKind::Blank) {
            continue;
        }
        if (kind == LogLineKind::Broken) {
            ++log.broken;
            if (log.broken <= kReportedLines || options.strict) {
                // What is shown of the line stops at a NUL byte and at 80 characters.
                std::size_t shown = 0;
                while (shown < line.text.size() && shown < 80 && line.text[shown] != '\0') {
                    ++shown;
                }
                std::fprintf(stderr, "%s:%u: %s: %.*s\n", options.file, static_cast<unsigned>(line.number),
                             BrokenReason(line, reason), static_cast<int>(shown), line.text.data());
            }
            if (options.strict) {
                std::fprintf(stderr, "error: --strict: nothing was played\n");
                failed = true;
            }
            continue;
        }
        ++log.logged;
        if (first) {
            firstMicros = lastMicros = record.micros;
            first = false;
        }
        if (record.micros > lastMicros) {
            lastMicros = record.micros;
        }
        if (!Passes(options, record.frame.id)) {
            continue;
        }
        if (log.frames.size() == kMaxReplayFrames) {
            std::fprintf(stderr, "error: %s holds more than %u frames to play; replay it in parts\n", options.file,
                         static_cast<unsigned>(kMaxReplayFrames));
            failed = true;
            continue;
        }
        log.frames.push_back(ReplayFrame{lastMicros - firstMicros, ToSimFrame(record.frame)});
    }
    if (lines.Failed()) {
        std::fprintf(stderr, "error: reading the log file %s failed\n", options.file);
        failed = true;
    }
    std::fclose(file);
    if (failed) {
        return Loaded::Failed;
    }
    if (log.broken > kReportedLines) {
        std::fprintf(stderr, "%s: %u more broken lines\n", options.file,
                     static_cast<unsigned>(log.broken - kReportedLines));
    }
    return log.frames.empty() ? Loaded::NoFrames : Loaded::Frames;
}

// The size and the time of the last write of a file, to see it change.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        return {};
    }
    return {(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
            (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime};
}

class PlayClock {
public:
    PlayClock()
    {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        frequency_ = frequency.QuadPart;
    }
    std::int64_t NowUs() const
    {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return now.QuadPart / frequency_ * 1000000 + now.QuadPart % frequency_ * 1000000 / frequency_;
    }
    // Waits until the time given; false when a stop came first.
    bool WaitUntil(std::int64_t dueUs) const
    {
        for (;;) {
            if (StopRequested()) {
                return false;
            }
            const std::int64_t left = dueUs - NowUs();
            if (left <= 0) {
                return true;
            }
            if (left > kSpinBelowUs) {
                const std::int64_t sleepMs = (left - kSpinBelowUs) / 1000 + 1;
                Sleep(static_cast<DWORD>(sleepMs < kSleepSliceMs ? sleepMs : kSleepSliceMs));
            } else {
                SwitchToThread();
            }
        }
    }

private:
    std::int64_t frequency_ = 1;
};

// --loop 0 on a log without a frame to play: looks at the file again
// whenever it has changed, at most every kEmptyLogPollMs, until it holds one
// or the replay is stopped (--duration included).
Loaded WaitForFrames(const ReplayOptions& options, ReplayLog& log, const PlayClock& clock, std::int64_t endUs)
{
    std::fprintf(stderr, "kovrane-buslog: %s holds no frame to play yet; waiting for one (--loop 0)\n", options.file);
    std::fflush(stderr);
    FileStamp seen = StampOf(options.file);
    while (!StopRequested()) {
        if (clock.NowUs() >= endUs) {
            RequestStop("duration elapsed");
            break;
        }
        Sleep(kEmptyLogPollMs);
        const FileStamp now = StampOf(options.file);
        if (now == seen) {
            continue;
        }
        seen = now;
        const Loaded loaded = LoadLog(options, log);
        if (loaded != Loaded::NoFrames) {
            return loaded;
        }
    }
    return Loaded::NoFrames;
}

enum class Sent { Done, Refused, Lost };

// A frame that finds its transmit queue full (wire timing) waits for room.
Sent Transmit(int port, const SimFrame& frame)
{
    const int result = SendWaitingForRoom(port, frame, kTransmitWaitMs);
    if (result == SIM_SEND_DONE) {
        return Sent::Done;
    }
    return result == SIM_SEND_QUEUE_FULL ? Sent::Refused : Sent::Lost;
}

struct PlayCounts {
    std::uint32_t played = 0;
    std::uint32_t refused = 0;
    std::uint32_t passes = 0;
    bool lost = false;
};

// One pass over the frames, from passStartUs on; false when it was stopped.
bool PlayPass(const ReplayOptions& options, const ReplayLog& log, int port, const PlayClock& clock,
              std::int64_t passStartUs, std::int64_t endUs, PlayCounts& counts)
{
    for (const ReplayFrame& frame : log.frames) {
        std::int64_t dueUs = passStartUs;
        if (options.speedPerMille != 0) {
            dueUs += static_cast<std::int64_t>(frame.offsetUs * 1000 / options.speedPerMille);
        }
        if (!clock.WaitUntil(dueUs < endUs ? dueUs : endUs)) {
            return false;
        }
        if (clock.NowUs() >= endUs) {
            RequestStop("duration elapsed");
            return false;
        }
        const Sent sent = Transmit(port, frame.frame);
        if (sent == Sent::Lost) {
            std::fprintf(stderr, "error: the bus port was lost\n");
            counts.lost = true;
            return false;
        }
        if (sent == Sent::Refused) {
            ++counts.refused;
        } else {
            ++counts.played;
        }
        // What the other ports send is not kept: the queue stays empty.
        for (SimFrame discard{}; simhub_port_receive(port, &discard, 0) == 1;) {
        }
        if (options.stop->count != 0 && counts.played >= options.stop->count) {
            RequestStop("count reached");
            return false;
        }
    }
    return !StopRequested();
}

} // namespace

int RunReplay(const ReplayOptions& options)
{
    const bool untilStopped = options.passes == 0;
    ReplayLog log;
    Loaded loaded = LoadLog(options, log);
    if (loaded == Loaded::Failed) {
        return 1;
    }
    if (loaded == Loaded::NoFrames && log.logged != 0) {
        std::fprintf(stderr, "error: no frame of %s passes the --filter given\n", options.file);
        return 1;
    }
    if (loaded == Loaded::NoFrames && !untilStopped) {
        std::fprintf(stderr, "error: %s holds no frame to replay\n", options.file);
        return 1;
    }
    const int port = AttachToBus("kovrane-buslog");
    if (port < 0) {
        return 1;
    }
    simhub_port_set_rate(port, options.rateKbit);
    InstallStopRequest(options.stop->watchInput);
    std::fprintf(stderr, "kovrane-buslog: replaying %s onto bus '%s'\n", options.file, options.busName);
    std::fflush(stderr);

    const PlayClock clock;
    const std::int64_t startUs = clock.NowUs();
    const std::int64_t endUs = options.stop->durationMs != 0 ? startUs + options.stop->durationMs * 1000ll : INT64_MAX;
    if (loaded == Loaded::NoFrames) {
        loaded = WaitForFrames(options, log, clock, endUs);
    }
    PlayCounts counts;
    if (loaded == Loaded::Failed) {
        counts.lost = true; // told by the load
        RequestStop("the log could not be read");
    }
    std::int64_t passStartUs = clock.NowUs();
    while (loaded == Loaded::Frames && !StopRequested() && (untilStopped || counts.passes < options.passes)) {
        if (!PlayPass(options, log, port, clock, passStartUs, endUs, counts)) {
            break;
        }
        ++counts.passes;
        passStartUs = clock.NowUs();
    }
    if (!StopRequested()) {
        RequestStop("end of the log");
    }
    simhub_port_close(port);
    std::fprintf(stderr,
                 "kovrane-buslog: %u frames replayed in %u passes, %u of %u frames of each pass filtered out, %u "
                 "broken lines skipped, %u refused by a full transmit queue (%s)\n",
                 static_cast<unsigned>(counts.played), static_cast<unsigned>(counts.passes),
                 static_cast<unsigned>(log.logged - log.frames.size()), static_cast<unsigned>(log.logged),
                 static_cast<unsigned>(log.broken), static_cast<unsigned>(counts.refused), StopReason());
    StopCompleted();
    return counts.lost ? 1 : 0;
}
