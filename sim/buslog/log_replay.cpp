#include "sim/buslog/log_replay.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/frames/port_send.h"
#include "sim/frames/sim_frame.h"
#include "toolkit/frame_text.h"
#include "toolkit/stop_request.h"

namespace {

constexpr std::size_t kLineCapacity = 512;      // longer lines are broken lines
constexpr std::uint32_t kReportedLines = 20;    // broken lines told one by one, then only counted
constexpr DWORD kSleepSliceMs = 20;             // a long gap is slept in slices, to see a stop request
constexpr std::int64_t kSpinBelowUs = 2000;     // the last part of a gap is waited without sleeping
constexpr ULONGLONG kTransmitWaitMs = 1000;     // wire timing: how long a frame waits for its transmit queue

class LogFile {
public:
    explicit LogFile(const char* path) : file_(std::fopen(path, "rb")) {}
    ~LogFile()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Open() const { return file_ != nullptr; }
    void Rewind()
    {
        std::rewind(file_);
        number_ = 0;
    }
    // The next line without its line end; false at the end of the file. A
    // line longer than the capacity comes back cut, with tooLong set.
    bool Next(std::string_view& line, bool& tooLong)
    {
        if (std::fgets(text_.data(), static_cast<int>(text_.size()), file_) == nullptr) {
            return false;
        }
        ++number_;
        std::size_t length = std::strlen(text_.data());
        tooLong = length == text_.size() - 1 && text_[length - 1] != '\n';
        if (tooLong) {
            for (int c = std::fgetc(file_); c != EOF && c != '\n'; c = std::fgetc(file_)) {
            }
        }
        while (length > 0 && (text_[length - 1] == '\n' || text_[length - 1] == '\r')) {
            --length;
        }
        line = std::string_view(text_.data(), length);
        return true;
    }
    std::uint32_t Number() const { return number_; }

private:
    std::FILE* file_;
    std::array<char, kLineCapacity> text_{};
    std::uint32_t number_ = 0;
};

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

struct Tally {
    std::uint32_t frames = 0;  // frame lines in one pass
    std::uint32_t passing = 0; // of those, frames that pass the filters
    std::uint32_t broken = 0;  // broken lines in one pass
};

// The check before anything is played: every broken line is told with its
// number (the first ones), or, with --strict, the first ends the replay.
bool CheckFile(LogFile& log, const ReplayOptions& options, Tally& tally)
{
    std::string_view line;
    bool tooLong = false;
    while (log.Next(line, tooLong)) {
        LogRecord record;
        const char* reason = nullptr;
        const LogLineKind kind =
            tooLong ? LogLineKind::Broken : ParseLogLine(line, record, reason);
        if (tooLong) {
            reason = "longer than 511 characters";
        }
        if (kind == LogLineKind::Frame) {
            ++tally.frames;
            if (Passes(options, record.frame.id)) {
                ++tally.passing;
            }
        } else if (kind == LogLineKind::Broken) {
            ++tally.broken;
            if (tally.broken <= kReportedLines || options.strict) {
                std::fprintf(stderr, "%s:%u: %s: %.*s\n", options.file, static_cast<unsigned>(log.Number()), reason,
                             static_cast<int>(line.size() < 80 ? line.size() : 80), line.data());
            }
            if (options.strict) {
                std::fprintf(stderr, "error: --strict: nothing was played\n");
                return false;
            }
        }
    }
    if (tally.broken > kReportedLines) {
        std::fprintf(stderr, "%s: %u more broken lines\n", options.file,
                     static_cast<unsigned>(tally.broken - kReportedLines));
    }
    return true;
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

enum class Sent { Done, Refused, Lost };

// A frame that finds its transmit queue full (wire timing) waits for room.
Sent Transmit(int port, const CanFrame& frame)
{
    const int result = SendWaitingForRoom(port, ToSimFrame(frame), kTransmitWaitMs);
    if (result == SIM_SEND_DONE) {
        return Sent::Done;
    }
    return result == SIM_SEND_QUEUE_FULL ? Sent::Refused : Sent::Lost;
}

} // namespace

int RunReplay(const ReplayOptions& options)
{
    LogFile log(options.file);
    if (!log.Open()) {
        std::fprintf(stderr, "error: cannot read the log file %s\n", options.file);
        return 1;
    }
    Tally tally;
    if (!CheckFile(log, options, tally)) {
        return 1;
    }
    if (tally.frames == 0) {
        std::fprintf(stderr, "error: %s holds no frame to replay\n", options.file);
        return 1;
    }
    if (tally.passing == 0) {
        std::fprintf(stderr, "error: no frame of %s passes the --filter given\n", options.file);
        return 1;
    }
    const int port = simhub_port_open("kovrane-buslog");
    if (port < 0) {
        std::fprintf(stderr, "error: cannot attach to the simulated CAN bus\n");
        return 1;
    }
    simhub_port_set_rate(port, options.rateKbit);
    InstallStopRequest(options.stop->watchInput);
    const char* bus = std::getenv("KOVRANE_SIM_BUS");
    std::fprintf(stderr, "kovrane-buslog: replaying %s onto bus '%s'\n", options.file, bus != nullptr ? bus : "kovrane");
    std::fflush(stderr);

    const PlayClock clock;
    const std::int64_t startUs = clock.NowUs();
    const std::int64_t endUs = options.stop->durationMs != 0 ? startUs + options.stop->durationMs * 1000ll : INT64_MAX;
    std::uint32_t played = 0;
    std::uint32_t filtered = 0;
    std::uint32_t refused = 0;
    std::uint32_t passes = 0;
    bool lost = false;
    std::int64_t passStartUs = startUs;
    while (!StopRequested() && !lost && (options.passes == 0 || passes < options.passes)) {
        log.Rewind();
        bool first = true;
        std::uint64_t firstMicros = 0;
        std::uint64_t lastMicros = 0;
        std::int64_t dueUs = passStartUs;
        std::string_view line;
        bool tooLong = false;
        while (!StopRequested() && log.Next(line, tooLong)) {
            LogRecord record;
            const char* reason = nullptr;
            if (tooLong || ParseLogLine(line, record, reason) != LogLineKind::Frame) {
                continue;
            }
            if (first) {
                firstMicros = lastMicros = record.micros;
                first = false;
            }
            // A time stamp that runs back counts as no gap.
            if (record.micros > lastMicros) {
                lastMicros = record.micros;
            }
            if (options.speedPerMille != 0) {
                dueUs = passStartUs +
                        static_cast<std::int64_t>((lastMicros - firstMicros) * 1000 / options.speedPerMille);
            }
            if (!Passes(options, record.frame.id)) {
                ++filtered;
                continue;
            }
            if (!clock.WaitUntil(dueUs < endUs ? dueUs : endUs)) {
                break;
            }
            if (clock.NowUs() >= endUs) {
                RequestStop("duration elapsed");
                break;
            }
            const Sent sent = Transmit(port, record.frame);
            if (sent == Sent::Lost) {
                std::fprintf(stderr, "error: the bus port was lost\n");
                lost = true;
                break;
            }
            if (sent == Sent::Refused) {
                ++refused;
            } else {
                ++played;
            }
            // What the other ports send is not kept: the queue stays empty.
            for (SimFrame discard{}; simhub_port_receive(port, &discard, 0) == 1;) {
            }
            if (options.stop->count != 0 && played >= options.stop->count) {
                RequestStop("count reached");
            }
        }
        if (!StopRequested() && !lost) {
            ++passes;
            passStartUs = clock.NowUs();
        }
    }
    if (!StopRequested() && !lost) {
        RequestStop("end of the log");
    }
    simhub_port_close(port);
    std::fprintf(stderr,
                 "kovrane-buslog: %u frames replayed in %u passes, %u filtered out, %u broken lines skipped per "
                 "pass, %u refused by a full transmit queue (%s)\n",
                 static_cast<unsigned>(played), static_cast<unsigned>(passes), static_cast<unsigned>(filtered),
                 static_cast<unsigned>(tally.broken), static_cast<unsigned>(refused), StopReason());
    StopCompleted();
    return lost ? 1 : 0;
}
