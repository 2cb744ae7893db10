// Receive latency: a frame that another process posts on the simulated bus,
// from the moment the sender stamps it to the return of the CANReceive that
// delivers it. The sender answers each "ready" frame of the benchmark after a
// random pause of 0.1 to 1.1 ms, so the frame arrives while CANReceive waits,
// at any point of its polling. Both processes read the same performance
// counter. The driver reads the real tick count here.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_stats.h"
#include "quality/bench/bus_protocol.h"
#include "harness/child_process.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"

namespace {

constexpr double kChannelP99LimitUs = 500.0;
constexpr int kWarmUpFrames = 20;
constexpr std::uint32_t kHelloWaitMs = 10000;
constexpr std::uint32_t kFrameWaitMs = 2000;
constexpr DWORD kSenderEndWaitMs = 5000;

// Starts this program again as the sender process.
bool StartSender(BackgroundProgram& sender)
{
    if (sender.Start(CommandLine(ProgramPath(), "--sender"), ChildStreams::inherited)) {
        return true;
    }
    std::fprintf(stderr, "kovrane-bench: cannot start the sender process (%lu)\n",
                 static_cast<unsigned long>(sender.StartError()));
    return false;
}

// The sender ends once it has the done frame.
void AwaitSender(BackgroundProgram& sender)
{
    DWORD exitCode = 0;
    sender.Finish(kSenderEndWaitMs, exitCode);
}

bool MeasurePath(BenchDriver& driver, OpenRoute path, FigureTable& figures, const BenchEffort& effort)
{
    if (!OpenBenchLine(driver, path)) {
        return false;
    }
    BackgroundProgram sender;
    if (!StartSender(sender)) {
        return false;
    }
    std::uint32_t identifier = kSenderHelloId;
    std::uint32_t length = 0;
    std::uint8_t data[8] = {};
    if (driver.Receive(&identifier, &length, data, kHelloWaitMs) != 1) {
        std::fprintf(stderr, "kovrane-bench: the sender process did not attach to the bus\n");
        return false;
    }

    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < kWarmUpFrames + effort.latencyFrames; ++i) {
        const auto sequence = static_cast<std::uint8_t>(i);
        std::uint8_t ready[1] = {sequence};
        driver.Send(kReadyId, 1, ready);
        for (;;) {
            identifier = kTimedId;
            if (driver.Receive(&identifier, &length, data, kFrameWaitMs) != 1) {
                ++lost;
                break;
            }
            const std::uint64_t now = static_cast<std::uint64_t>(CounterNow()) & kStampMask;
            if (data[0] != sequence) {
                continue; // an answer to an earlier ready frame that came too late
            }
            const std::uint64_t elapsed = (now - ReadStamp(data)) & kStampMask;
            if (i >= kWarmUpFrames) {
                latencies.push_back(CounterSeconds(static_cast<std::int64_t>(elapsed)) * 1e6);
            }
            break;
        }
    }
    driver.Send(kDoneId, 0, nullptr);
    driver.Close();
    AwaitSender(sender);
    if (latencies.empty()) {
        std::fprintf(stderr, "kovrane-bench: no frame of the sender arrived on the %s path\n", BenchPathName(path));
        return false;
    }

    const std::string name = BenchPathName(path);
    const std::optional<double> limit =
        path == OpenRoute::channel ? std::optional<double>(kChannelP99LimitUs) : std::nullopt;
    figures.Add({"receive_latency_" + name + "_p50", Percentile(latencies, 0.5), "us",
                 "frame from another process to CANReceive returning it, median", {}});
    figures.Add({"receive_latency_" + name + "_p99", Percentile(latencies, 0.99), "us",
                 "the same, 99th percentile", limit});
    figures.Add({"receive_latency_" + name + "_max", Percentile(latencies, 1.0), "us", "the same, largest", {}});
    if (lost != 0) {
        figures.Add({"receive_lost_" + name, static_cast<double>(lost), "frames",
                     "timed frames that did not arrive within 2 s", {}});
    }
    return true;
}

// The simulated bus alone: a port of the benchmark's own, read the way the
// channel stand-in reads its port (1 ms waits, one after the other), without
// the driver or a stand-in.
bool MeasureBusAlone(FigureTable& figures, const BenchEffort& effort)
{
    ResetSimulation();
    const int port = simhub_port_open("kovrane-bench receiver");
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench: no free port on the bus\n");
        return false;
    }
    std::vector<double> latencies;
    {
        BackgroundProgram sender;
        if (!StartSender(sender)) {
            simhub_port_close(port);
            return false;
        }
        const auto receive = [port](std::uint32_t wanted, std::uint32_t waitMs, SimFrame& frame) {
            const std::int64_t start = CounterNow();
            while (CounterSeconds(CounterNow() - start) * 1e3 < waitMs) {
                if (simhub_port_receive(port, &frame, 1) != 0 && frame.id == wanted) {
                    return true;
                }
            }
            return false;
        };
        SimFrame frame{};
        bool attached = receive(kSenderHelloId, kHelloWaitMs, frame);
        for (int i = 0; attached && i < kWarmUpFrames + effort.latencyFrames; ++i) {
            const auto sequence = static_cast<std::uint8_t>(i);
            SimFrame ready{};
            ready.id = kReadyId;
            ready.dlc = 1;
            ready.data[0] = sequence;
            simhub_port_send(port, &ready);
            while (receive(kTimedId, kFrameWaitMs, frame)) {
                const std::uint64_t now = static_cast<std::uint64_t>(CounterNow()) & kStampMask;
                if (frame.data[0] != sequence) {
                    continue;
                }
                if (i >= kWarmUpFrames) {
                    const std::uint64_t elapsed = (now - ReadStamp(frame.data)) & kStampMask;
                    latencies.push_back(CounterSeconds(static_cast<std::int64_t>(elapsed)) * 1e6);
                }
                break;
            }
        }
        SimFrame done{};
        done.id = kDoneId;
        simhub_port_send(port, &done);
        AwaitSender(sender);
    }
    simhub_port_close(port);
    if (latencies.empty()) {
        std::fprintf(stderr, "kovrane-bench: no frame of the sender arrived on the bare bus\n");
        return false;
    }
    figures.Add({"receive_latency_bus_p50", Percentile(latencies, 0.5), "us",
                 "the simulated bus alone, read in 1 ms waits like the channel stand-in, median", {}});
    figures.Add({"receive_latency_bus_p99", Percentile(latencies, 0.99), "us", "the same, 99th percentile", {}});
    return true;
}

} // namespace

bool MeasureReceiveLatency(BenchDriver& driver, FigureTable& figures, const BenchEffort& effort)
{
    return MeasurePath(driver, OpenRoute::channel, figures, effort) && MeasureBusAlone(figures, effort) &&
           MeasurePath(driver, OpenRoute::boardProfile, figures, effort);
}
