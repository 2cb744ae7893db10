// The processor time of a CANReceive that waits for a frame that never comes:
// the calling thread's user plus kernel time as a share of the wall time. The
// channel path blocks inside the channel library for up to 1 ms per read; the
// board path polls without pause by design.
#include <windows.h>

#include <array>
#include <bit>
#include <cstdio>
#include <string>

#include "quality/bench/bench_clock.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub_scripts.h"

namespace {

constexpr std::uint32_t kSilentId = 0x7AA; // nothing is ever sent with it
constexpr std::uint32_t kWaitMs = 1000;
constexpr double kChannelShareLimit = 2.0; // percent

struct WaitLoad {
    double processorSeconds = 0.0;
    double wallSeconds = 0.0;
};

// The channel library's read as the benchmark declares it.
using ReadMessageFn = std::int32_t(WINAPI*)(std::uint32_t channel, std::uint32_t timeoutMs, std::uint8_t* message);

// The stand-in alone: its read called in a loop for as long as the driver's
// waits lasted, as the driver's receive loop calls it, without the driver.
bool MeasureStandInAlone(BenchDriver& driver, double seconds, WaitLoad& load)
{
    if (!OpenBenchLine(driver, OpenRoute::channel)) {
        return false;
    }
    const auto read = std::bit_cast<ReadMessageFn>(GetProcAddress(GetModuleHandleA("vcinpl.dll"), "canChannelReadMessage"));
    SimCall activate{};
    if (read == nullptr || !FindLastCall("canChannelActivate", activate, 0)) {
        std::fprintf(stderr, "kovrane-bench: the channel library's read was not found\n");
        return false;
    }
    const double processorStart = ThreadProcessorSeconds();
    const std::int64_t wallStart = CounterNow();
    while (CounterSeconds(CounterNow() - wallStart) < seconds) {
        std::array<std::uint8_t, 20> message{};
        read(activate.args[0], 1, message.data());
    }
    load.wallSeconds = CounterSeconds(CounterNow() - wallStart);
    load.processorSeconds = ThreadProcessorSeconds() - processorStart;
    driver.Close();
    return true;
}

bool MeasurePath(BenchDriver& driver, OpenRoute path, int waits, WaitLoad& load)
{
    if (!OpenBenchLine(driver, path)) {
        return false;
    }
    for (int i = 0; i < waits; ++i) {
        std::uint32_t identifier = kSilentId;
        std::uint32_t length = 0;
        std::uint8_t data[8] = {};
        const double processorStart = ThreadProcessorSeconds();
        const std::int64_t wallStart = CounterNow();
        const int result = driver.Receive(&identifier, &length, data, kWaitMs);
        load.wallSeconds += CounterSeconds(CounterNow() - wallStart);
        load.processorSeconds += ThreadProcessorSeconds() - processorStart;
        if (result != 0) {
            std::fprintf(stderr, "kovrane-bench: a frame arrived during the silent wait\n");
            return false;
        }
    }
    driver.Close();
    return true;
}

} // namespace

bool MeasureWaitLoad(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort)
{
    WaitLoad channel;
    WaitLoad standIn;
    WaitLoad board;
    if (!MeasurePath(driver, OpenRoute::channel, effort.waitSeconds, channel) ||
        !MeasureStandInAlone(driver, channel.wallSeconds, standIn) ||
        !MeasurePath(driver, OpenRoute::boardProfile, 2, board)) {
        return false;
    }
    figures.Add({"wait_cpu_share_channel", 100.0 * channel.processorSeconds / channel.wallSeconds, "percent",
                 "processor time of a 1 s CANReceive without traffic, channel path", kChannelShareLimit});
    figures.Add({"wait_cpu_share_channel_standin", 100.0 * standIn.processorSeconds / standIn.wallSeconds, "percent",
                 "the same time spent in the stand-in's 1 ms read called in a loop, no driver", {}});
    figures.Add({"wait_wall_ms_channel", 1000.0 * channel.wallSeconds / effort.waitSeconds, "ms",
                 "how long that 1 s wait took", {}});
    figures.Add({"wait_cpu_share_board", 100.0 * board.processorSeconds / board.wallSeconds, "percent",
                 "the same on the board path, which polls without pause", {}});
    return true;
}
