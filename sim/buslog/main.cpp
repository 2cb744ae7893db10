// kovrane-buslog: writes every frame on the simulated CAN bus to a log file
// in the format of "candump -l": "(1436509052.249713) can0 123#112233"; with
// --replay it plays such a log onto the bus instead.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "toolkit/frame_text.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "toolkit/wall_clock.h"
#include "sim/attach/bus_attach.h"
#include "sim/buslog/log_replay.h"
#include "sim/frames/sim_frame.h"

namespace {

// Each receive of the logging loop gets this wait, so that on a quiet bus the loop still comes
// round to print load lines and to see the duration or a stop request.
constexpr std::uint32_t kPollMs = 50;

// Some figures in this text repeat limits kept elsewhere and have to change with them: 511
// characters is kLogLineCapacity, 250 ms is kEmptyLogPollMs, 16 filters is kMaxFilters.
const char kUsage[] =
    "Usage: kovrane-buslog [OPTION...]\n"
    "Writes every frame that the other ports of the simulated CAN bus (named by --bus or\n"
    "KOVRANE_SIM_BUS) send to a log file, one line per frame as \"candump -l\" writes it:\n"
    "  (1436509052.249713) can0 123#112233\n"
    "The time is the wall-clock time of reception in seconds and microseconds since 1970.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  the log file (default: standard output)\n"
    "  --count N          stop after N frames\n"
    "  --duration MS      stop after MS ms\n"
    "  --rate KBIT        bit rate of its port in kbit/s, 0 for any (default 0)\n"
    "  --interface NAME   interface name written in each line (default can0): 1 to 15\n"
    "                     letters, digits, '-', '_' or '.'\n"
    "  --bus NAME         the bus, in place of KOVRANE_SIM_BUS (1 to 63 letters, digits,\n"
    "                     '-', '_' or '.')\n"
    "  --stats            each second, the bus load to standard error, as canbusload prints\n"
    "                     it: \"can0@125000 frames bits load%\" (bits with stuff bits and\n"
    "                     interframe space, at --rate, or at the bus's wire timing rate),\n"
    "                     then the error frames of that second\n"
    "  --ignore-stdin     do not read standard input\n"
    "  --replay FILE      play the \"candump -l\" log FILE onto the bus instead, each frame\n"
    "                     after the gap recorded before it (lines \"(TIME) IFACE ID#DATA\", with\n"
    "                     or without a T or R behind; --count: frames played). The file is read\n"
    "                     once, at the start; a line longer than 511 characters or with a NUL\n"
    "                     byte is a broken line\n"
    "  --speed FACTOR     replay: gaps divided by FACTOR (2: twice as fast, 0.5: half as\n"
    "                     fast, 0: no gaps; default 1)\n"
    "  --loop N           replay: play the log N times (0: until stopped, and a log that\n"
    "                     holds no frame yet is looked at again every 250 ms; default 1)\n"
    "  --filter ID[:MASK] replay: only frames with (id & MASK) == (ID & MASK), hexadecimal;\n"
    "                     MASK 1FFFFFFF when left out; up to 16, a frame passes any of them\n"
    "  --strict           replay: a broken line stops it before anything is played;\n"
    "                     without it, broken lines are told with their numbers and skipped\n"
    "  -h, --help         this text\n"
    "  --version          the version of this program\n"
    "\n"
    "It stops on Ctrl-C, when its console is closed, after --count or --duration, or when a\n"
    "line \"quit\" or the end of standard input is read (unless --ignore-stdin). A summary\n"
    "with the number of frames logged and lost to a full queue goes to standard error.\n"
    "\n"
    "Exit status: 0 done, 1 failed (the bus, the log file, --strict), 2 usage (a bad option,\n"
    "number, interface or bus name).\n"
    "\n"
    "Examples:\n"
    "  kovrane-buslog --output bus.log --duration 10000\n"
    "  kovrane-buslog --rate 125 --stats --output bus.log --ignore-stdin --count 1000\n"
    "  kovrane-buslog --replay field.log --speed 2 --loop 0 --filter 180:780 --duration 60000\n";

// Holds the settings of both modes. main picks the mode by replay.file and hands the rate and a
// pointer to stop on to replay, so --rate, --count and --duration work there too.
struct LogOptions {
    const char* output = nullptr;
    std::uint32_t rate = 0;
    const char* interfaceName = "can0";
    StopOptions stop;
    bool stats = false;
    ReplayOptions replay;
    // Kept apart from the values because --speed 1 or --loop 1 equals the default, and the value
    // alone would not show that the option was given.
    bool replayOnly = false; // a replay option was given
};

// "FACTOR": a decimal number with up to three decimals, 0 to 1000.
bool TakeSpeed(int argc, char** argv, int& i, std::uint32_t& perMille)
{
    const char* text = nullptr;
    if (!TakeTextOption(argc, argv, i, text)) {
        return false;
    }
    const std::string_view value(text);
    const std::size_t dot = value.find('.');
    // Without a dot, substr(0, npos) is the whole text and decimals stays empty.
    const std::string_view whole = value.substr(0, dot);
    const std::string_view decimals = dot == std::string_view::npos ? std::string_view() : value.substr(dot + 1);
    std::uint32_t units = 0;
    std::uint32_t fraction = 0;
    // A dot needs digits on both sides: ".5" and "2." are refused, and so is a fourth decimal.
    // Empty decimals are not handed to ParseNumber, so "2" is a valid factor.
    bool ok = !whole.empty() && decimals.size() <= 3 && (dot == std::string_view::npos || !decimals.empty()) &&
              ParseNumber(whole, NumberBase::Decimal, 1000, units) == NumberParse::Ok &&
              (decimals.empty() || ParseNumber(decimals, NumberBase::Decimal, 999, fraction) == NumberParse::Ok);
    // Scales the decimals to thousandths: "0.5" reads 5, which becomes 50 and then 500; "0.05"
    // also reads 5 but has two digits, so it becomes 50. "2" has none and gives 2000 in all.
    for (std::size_t d = decimals.size(); d < 3; ++d) {
        fraction *= 10;
    }
    perMille = units * 1000 + fraction;
    // The sum needs its own limit because the whole part may be 1000 by itself: "1000.5" passes
    // the tests above and gives 1000500. The last test holds the decimals to plain digits,
    // whatever else ParseNumber may take.
    ok = ok && perMille <= 1000000 && decimals.find_first_not_of("0123456789") == std::string_view::npos;
    if (!ok) {
        std::fprintf(stderr, "error: --speed takes a factor from 0 to 1000 with up to 3 decimals, not %s\n", text);
    }
    return ok;
}

// "ID[:MASK]" in hexadecimal.
bool TakeFilter(int argc, char** argv, int& i, ReplayOptions& replay)
{
    const char* text = nullptr;
    if (!TakeTextOption(argc, argv, i, text)) {
        return false;
    }
    const std::string_view value(text);
    const std::size_t colon = value.find(':');
    // Without a mask, all identifier bits have to match, so "123" passes only the identifier value
    // 123.
    IdFilter filter{0, kMaxExtendedId};
    const bool ok =
        replay.filterCount < replay.filters.size() &&
        ParseNumber(value.substr(0, colon), NumberBase::Hexadecimal, kMaxExtendedId, filter.id) == NumberParse::Ok &&
        (colon == std::string_view::npos ||
         ParseNumber(value.substr(colon + 1), NumberBase::Hexadecimal, kMaxExtendedId, filter.mask) ==
             NumberParse::Ok);
    if (!ok) {
        std::fprintf(stderr, "error: --filter takes ID[:MASK] in hexadecimal up to 1FFFFFFF, at most %u times, not %s\n",
                     static_cast<unsigned>(replay.filters.size()), text);
        return false;
    }
    // ID bits outside the mask are stored as given, since the replay masks both sides when it
    // compares. With 180:780 the standard identifiers 180 to 1FF pass: 1FF & 780 is 180.
    replay.filters[replay.filterCount++] = filter;
    return true;
}

// Bus load per second of the frames the logger sees (all frames but its own,
// and it sends none).
class LoadStats {
public:
    // start opens the first second. main passes the tick count from which it also measures
    // --duration, so both run on the same time base.
    LoadStats(const char* interfaceName, std::uint32_t kbit, ULONGLONG start)
        : interfaceName_(interfaceName), kbit_(kbit), secondStart_(start)
    {
    }
    // Called for each logged frame, with or without --stats. Nothing is divided here, so kbit_ may
    // be 0 as long as Tick is not called.
    void Count(const SimFrame& frame)
    {
        ++frames_;
        bits_ += simhub_frame_bits(&frame);
    }
    // An error frame of the bus: counted apart, never logged as a frame.
    void CountErrorFrame()
    {
        // Tick clears the first count each second; the total runs on for the summary.
        ++errorFrames_;
        ++errorFramesTotal_;
    }
    std::uint32_t ErrorFrames() const { return errorFramesTotal_; }
    // Prints each second that has ended by now.
    void Tick(ULONGLONG now)
    {
        // When several seconds have passed since the last call, the first line printed takes all
        // the counts and the following ones show zero. The second still running is not printed, so
        // a part second at the end of a run does not reach busiest_ either.
        while (now - secondStart_ >= 1000) {
            // Adding half the divisor rounds to the nearest percent. At 125 kbit/s, 63200 bits are
            // 50.56%: (6320000 + 62500) / 125000 gives 51. kbit_ must not be 0 here.
            const unsigned load = static_cast<unsigned>((bits_ * 100 + kbit_ * 500) / (kbit_ * 1000ull));
            std::fprintf(stderr, "%s@%u %6u %8u %3u%% %5u error frames\n", interfaceName_,
                         static_cast<unsigned>(kbit_ * 1000), static_cast<unsigned>(frames_),
                         static_cast<unsigned>(bits_), load, static_cast<unsigned>(errorFrames_));
            std::fflush(stderr);
            if (load > busiest_) {
                busiest_ = load;
            }
            frames_ = 0;
            bits_ = 0;
            errorFrames_ = 0;
            // Moves on by exactly 1000 and not to now, so a late call does not shift the seconds
            // after it.
            secondStart_ += 1000;
        }
    }
    unsigned Busiest() const { return busiest_; }

private:
    const char* interfaceName_;
    std::uint32_t kbit_;
    ULONGLONG secondStart_;
    std::uint32_t frames_ = 0;
    std::uint64_t bits_ = 0;
    std::uint32_t errorFrames_ = 0;
    std::uint32_t errorFramesTotal_ = 0;
    unsigned busiest_ = 0;
};

ToolStart ParseOptions(int argc, char** argv, LogOptions& options)
{
    const ToolCommand command{"kovrane-buslog", kUsage, &options.stop};
    // The lambda handles this tool's own options and answers notMine for the rest. --count and
    // --duration have no branch here: their values land in options.stop, which ParseToolOptions
    // reaches through command.
    return ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "-o" || arg == "--output") {
            return Took(TakeTextOption(argc, argv, i, options.output));
        }
        if (arg == "--rate") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 1000, options.rate));
        }
        if (arg == "--interface") {
            return Took(TakeInterfaceOption(argc, argv, i, options.interfaceName));
        }
        if (arg == "--bus") {
            return Took(TakeBusOption(argc, argv, i));
        }
        if (arg == "--stats") {
            options.stats = true;
            return OptionResult::taken;
        }
        // replayOnly stays unset here: it marks the options that mean nothing without a file, and
        // main looks at it only when this file is null.
        if (arg == "--replay") {
            return Took(TakeTextOption(argc, argv, i, options.replay.file));
        }
        if (arg == "--speed") {
            options.replayOnly = true;
            return Took(TakeSpeed(argc, argv, i, options.replay.speedPerMille));
        }
        if (arg == "--loop") {
            options.replayOnly = true;
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 1000000, options.replay.passes));
        }
        if (arg == "--filter") {
            options.replayOnly = true;
            return Took(TakeFilter(argc, argv, i, options.replay));
        }
        if (arg == "--strict") {
            options.replayOnly = true;
            options.replay.strict = true;
            return OptionResult::taken;
        }
        return OptionResult::notMine;
    });
}

} // namespace

int main(int argc, char** argv)
{
    LogOptions options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }
    BusNameText bus{};
    if (!CheckBusName(bus)) {
        return 2;
    }
    // Replay leaves main before a log file is opened or a port attached, since RunReplay attaches
    // a port of its own.
    if (options.replay.file != nullptr) {
        if (options.output != nullptr || options.stats) {
            std::fprintf(stderr, "error: --replay plays a log; it takes neither --output nor --stats\n");
            return 2;
        }
        options.replay.rateKbit = options.rate;
        // This pointer and the next lead to locals of main, which outlive the call of RunReplay.
        options.replay.busName = bus.data();
        options.replay.stop = &options.stop;
        return RunReplay(options.replay);
    }
    if (options.replayOnly) {
        std::fprintf(stderr, "error: --speed, --loop, --filter and --strict go with --replay FILE\n");
        return 2;
    }

    // Lines end in a plain line feed, as candump writes them, on Windows too.
    const bool toFile = options.output != nullptr && std::string_view(options.output) != "-";
    // "-" as the output name means standard output, the same as no --output at all.
    const char* logName = toFile ? options.output : "standard output";
    std::FILE* log = stdout;
    if (toFile) {
        // Mode "w" empties an existing file of that name, so each run starts its log anew; "b"
        // keeps line feeds as they are.
        log = std::fopen(options.output, "wb");
        if (log == nullptr) {
            std::fprintf(stderr, "error: cannot write the log file %s\n", options.output);
            return 1;
        }
    } else {
        // Standard output starts in text mode on Windows, which would turn each line feed into a
        // carriage return and a line feed.
        _setmode(_fileno(stdout), _O_BINARY);
    }
    const int port = AttachToBus("kovrane-buslog");
    if (port < 0) {
        // From here on, an early return has to undo what was set up: the log file if one was
        // opened, and once attached, the port too. Standard output is not closed.
        if (toFile) {
            std::fclose(log);
        }
        return 1;
    }
    simhub_port_set_rate(port, options.rate);
    // --rate goes before the bus's own wire timing rate; 0 is left only when neither gives one.
    const std::uint32_t statsKbit = options.rate != 0 ? options.rate : simhub_bus_wire_timing();
    // Tick divides by this rate, so a 0 must not get past this point together with --stats.
    if (options.stats && statsKbit == 0) {
        std::fprintf(stderr, "error: --stats needs a bit rate: --rate KBIT, or wire timing on the bus\n");
        simhub_port_close(port);
        if (toFile) {
            std::fclose(log);
        }
        return 2;
    }
    if (options.stats) {
        simhub_port_take_error_frames(port, 1); // counted in the load lines and the summary
    }
    InstallStopRequest(options.stop.watchInput);

    std::fprintf(stderr, "kovrane-buslog: logging bus '%s' to %s\n", bus.data(), logName);
    std::fflush(stderr);

    std::uint32_t logged = 0;
    const ULONGLONG start = GetTickCount64();
    LoadStats load(options.interfaceName, statsKbit, start);
    LineBuffer line;
    while (!StopRequested()) {
        const ULONGLONG now = GetTickCount64();
        if (options.stats) {
            // Comes before the duration test and uses the same now: with --duration 3000, the
            // third second is over just when the loop ends, and its line is still printed.
            load.Tick(now);
        }
        if (options.stop.durationMs != 0 && now - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        SimFrame received{};
        if (simhub_port_receive(port, &received, kPollMs) != 1) {
            continue;
        }
        // An error frame gets no line in the log and counts neither toward --count nor in the bits
        // of the load.
        if ((received.flags & SIM_FRAME_ERROR) != 0) {
            load.CountErrorFrame();
            continue;
        }
        load.Count(received);
        const std::uint64_t micros = UnixMicroseconds();
        // Splits the time for the "(SECONDS.MICROSECONDS)" form: 1436509052249713 gives 1436509052
        // and 249713.
        FormatLogLine(line, FromSimFrame(received), micros / 1000000, static_cast<std::uint32_t>(micros % 1000000),
                      options.interfaceName);
        std::fprintf(log, "%s\n", line.CStr());
        ++logged;
        if (simhub_port_pending(port) == 0) {
            std::fflush(log); // a reader sees each burst as soon as it is over
        }
        // Tested after the line is written, so the Nth frame is still in the log. A count of 0
        // sets no limit.
        if (options.stop.count != 0 && logged >= options.stop.count) {
            RequestStop("count reached");
        }
    }
    // The loop does not look at the result of each write; the stream's error flag keeps an earlier
    // failure until here. It has to be read before fclose ends the stream, and fclose can still
    // fail by itself.
    bool written = std::fflush(log) == 0 && std::ferror(log) == 0;
    // Asked for while the port is still open; the summary below needs it after the close.
    const std::uint32_t overruns = simhub_port_overruns(port);
    simhub_port_close(port);
    if (toFile && std::fclose(log) != 0) {
        written = false;
    }
    std::fprintf(stderr, "kovrane-buslog: %u frames logged, %u lost to a full queue (%s)\n",
                 static_cast<unsigned>(logged), static_cast<unsigned>(overruns), StopReason());
    if (options.stats) {
        // The busiest second comes from the full seconds that Tick printed, so a run shorter than
        // one second shows 0%.
        std::fprintf(stderr, "kovrane-buslog: busiest second %u%% of %u kbit/s, %u error frames\n", load.Busiest(),
                     static_cast<unsigned>(statsKbit), static_cast<unsigned>(load.ErrorFrames()));
    }
    if (!written) {
        std::fprintf(stderr, "error: writing the log to %s failed\n", logName);
    }
    // Comes after the log is closed and the summary is out, in the same place as at the end of
    // RunReplay.
    StopCompleted();
    return written ? 0 : 1;
}
