// Wire timing:
//  - a 125 kbit/s bus carries 8-byte frames at the rate that their length
//    with stuff bits gives (about 1,000 frames/s), and a sender that floods
//    it is refused with a full transmit queue and loses nothing silently;
//  - a segmented SDO download of 4096 bytes to kovrane-node at 1 Mbit/s,
//    against the wire's limit: the bit times of the frames that crossed the
//    wire (requests and answers, each with its own stuff bits), end to end.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_driver.h"
#include "harness/build_folders.h"
#include "harness/child_process.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"

namespace {

constexpr std::uint32_t kKbit = 125;
constexpr double kRateToleranceLimit = 2.0; // percent
constexpr double kFloodSeconds = 2.0;

constexpr std::uint32_t kSdoKbit = 1000;
constexpr std::uint32_t kSdoBytes = 4096;  // the sample sensor's log domain holds up to 4096 bytes
constexpr std::uint8_t kSdoNode = 1;
constexpr std::uint16_t kSdoIndex = 0x2100; // "Measurement log", a DOMAIN
constexpr double kSdoWireShareTarget = 0.8;
constexpr DWORD kSdoAnswerMs = 2000;

struct SdoRun {
    bool done = false;
    double seconds = 0.0;
    double wireSeconds = 0.0;      // the frames' bit times, with the stuff bits they had
    double worstWireSeconds = 0.0; // the same with the most stuff bits frames of their lengths can have
    double processorShare = 0.0;   // of this thread, which waits in the bus's receive throughout
    std::uint32_t frames = 0;
};

// The most bit times a frame of this identifier form and length can take:
// one stuff bit for every four bits after the first, from the start of frame
// to the end of the CRC.
std::uint32_t WorstFrameBits(const SimFrame& frame)
{
    const std::uint32_t bytes = std::min<std::uint32_t>(frame.dlc, 8);
    const std::uint32_t stuffed = (frame.id > 0x7FF ? 54u : 34u) + 8u * bytes;
    return stuffed + (stuffed - 1) / 4 + 13u;
}

// Sends one request and waits for the node's answer; adds both to the run.
bool Exchange(int port, const SimFrame& request, SimFrame& answer, SdoRun& run)
{
    while (simhub_port_send(port, &request) == SIM_SEND_QUEUE_FULL) {
        SwitchToThread();
    }
    const ULONGLONG end = GetTickCount64() + kSdoAnswerMs;
    while (GetTickCount64() < end) {
        if (simhub_port_receive(port, &answer, kSdoAnswerMs) == 1 && answer.id == 0x580u + kSdoNode) {
            run.wireSeconds += (simhub_frame_bits(&request) + simhub_frame_bits(&answer)) / (kSdoKbit * 1000.0);
            run.worstWireSeconds += (WorstFrameBits(request) + WorstFrameBits(answer)) / (kSdoKbit * 1000.0);
            run.frames += 2;
            return true;
        }
    }
    return false;
}

SdoRun DownloadDomain(int port)
{
    SdoRun run;
    SimFrame request{};
    request.id = 0x600u + kSdoNode;
    request.dlc = 8;
    SimFrame answer{};
    const double cpuBefore = ThreadProcessorSeconds();
    const std::int64_t start = CounterNow();
    // Initiate, size indicated: 4096 bytes to 2100h sub 0.
    const std::uint8_t initiate[8] = {0x21, static_cast<std::uint8_t>(kSdoIndex & 0xFF),
                                      static_cast<std::uint8_t>(kSdoIndex >> 8), 0x00,
                                      static_cast<std::uint8_t>(kSdoBytes & 0xFF),
                                      static_cast<std::uint8_t>(kSdoBytes >> 8), 0, 0};
    std::copy(initiate, initiate + 8, request.data);
    if (!Exchange(port, request, answer, run) || answer.data[0] != 0x60) {
        return run;
    }
    std::uint32_t offset = 0;
    std::uint8_t toggle = 0;
    while (offset < kSdoBytes) {
        const std::uint32_t size = std::min<std::uint32_t>(7, kSdoBytes - offset);
        const bool last = offset + size == kSdoBytes;
        request.data[0] = static_cast<std::uint8_t>(toggle << 4 | (7 - size) << 1 | (last ? 1 : 0));
        for (std::uint32_t i = 0; i < 7; ++i) {
            request.data[1 + i] = i < size ? static_cast<std::uint8_t>((offset + i) * 37) : 0;
        }
        if (!Exchange(port, request, answer, run) || answer.data[0] != (0x20 | toggle << 4)) {
            return run;
        }
        offset += size;
        toggle ^= 1;
    }
    run.seconds = CounterSeconds(CounterNow() - start);
    run.processorShare = (ThreadProcessorSeconds() - cpuBefore) / run.seconds;
    run.done = true;
    return run;
}

// The wire-timed SDO download, with kovrane-node playing the sample sensor.
bool MeasureWireSdo(FigureTable& figures)
{
    ResetSimulation();
    simhub_bus_set_wire_timing(kSdoKbit);
    const int port = simhub_port_open("kovrane-bench sdo client");
    simhub_port_set_rate(port, kSdoKbit); // the node's port runs at 1 Mbit/s too (--rate)
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench: no free port on the bus\n");
        return false;
    }
    const std::string sim = StandInDirectory();
    BackgroundProgram node;
    const std::string device = sim + "\\samples\\sensor.eds:" + std::to_string(kSdoNode);
    bool started = node.Start(CommandLine(sim + "\\kovrane-node.exe", "--ignore-stdin --quiet --rate 1000 --duration 120000 --device " +
                                                                           CommandLine(device, "")),
                              ChildStreams::captured) &&
                   node.WaitForOutput("ready", 60000);
    SdoRun run;
    if (started) {
        run = DownloadDomain(port);
    }
    SimFrame stop{};
    stop.id = 0x000;
    stop.dlc = 2;
    stop.data[0] = 0x02;
    simhub_port_send(port, &stop);
    DWORD exitCode = 0;
    node.Finish(5000, exitCode);
    simhub_port_close(port);
    simhub_bus_set_wire_timing(0);
    if (!run.done) {
        std::fprintf(stderr, "kovrane-bench: the wire-timed SDO download to kovrane-node did not complete\n");
        return false;
    }
    figures.Add({"wire_sdo_4096_ms", run.seconds * 1000.0, "ms",
                 "segmented SDO download of 4096 bytes to kovrane-node, wire timing at 1 Mbit/s", {}});
    figures.Add({"wire_sdo_4096_limit_ms", run.wireSeconds * 1000.0, "ms",
                 "its frames' bit times with their own stuff bits, one after the other", {}});
    figures.Add({"wire_sdo_4096_worst_limit_ms", run.worstWireSeconds * 1000.0, "ms",
                 "the same with the most stuff bits frames of those lengths can have", {}});
    figures.Add({"wire_sdo_4096_share", run.wireSeconds / run.seconds, "ratio",
                 "the limit over the time taken: how near the wire's speed", kSdoWireShareTarget, true});
    figures.Add({"wire_sdo_round_trip_us", run.seconds * 1e6 / (run.frames / 2), "us",
                 "one request and its answer on that wire", {}});
    figures.Add({"wire_sdo_cpu_share", run.processorShare * 100.0, "percent",
                 "processor time of the client's thread while it waits in the bus's receive", {}});
    return true;
}

} // namespace

bool MeasureWireTiming(FigureTable& figures, const BenchEffort& effort)
{
    ResetSimulation();
    const int sender = simhub_port_open("kovrane-bench wire sender");
    const int receiver = simhub_port_open("kovrane-bench wire receiver");
    if (sender < 0 || receiver < 0) {
        std::fprintf(stderr, "kovrane-bench: no free port on the bus\n");
        return false;
    }
    simhub_bus_set_wire_timing(kKbit);
    SimFrame frame{};
    frame.id = 0x181;
    frame.dlc = 8;
    for (int i = 0; i < 8; ++i) {
        frame.data[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
    }
    const double expected = kKbit * 1000.0 / simhub_frame_bits(&frame);

    const double seconds = effort.waitSeconds > 1 ? kFloodSeconds : kFloodSeconds / 2;
    std::uint32_t accepted = 0;
    std::uint32_t refused = 0;
    std::uint32_t received = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    const std::int64_t start = CounterNow();
    while (CounterSeconds(CounterNow() - start) < seconds) {
        const int result = simhub_port_send(sender, &frame); // as fast as it goes: the queue fills
        accepted += result == SIM_SEND_DONE ? 1 : 0;
        refused += result == SIM_SEND_QUEUE_FULL ? 1 : 0;
        SimFrame got{};
        while (simhub_port_receive(receiver, &got, 0) == 1) {
            last = CounterNow();
            first = received == 0 ? last : first;
            ++received;
        }
        if (result == SIM_SEND_QUEUE_FULL) {
            Sleep(0);
        }
    }
    const std::uint32_t flooded = received; // arrivals between first and last
    // What is still queued arrives too: nothing is lost.
    SimFrame got{};
    while (received < accepted && simhub_port_receive(receiver, &got, 100) == 1) {
        ++received;
    }
    const std::uint32_t overruns = simhub_port_overruns(receiver);
    simhub_bus_set_wire_timing(0);
    simhub_port_close(sender);
    simhub_port_close(receiver);
    if (flooded < 2) {
        std::fprintf(stderr, "kovrane-bench: the timed wire carried no frames\n");
        return false;
    }
    const double rate = (flooded - 1) / CounterSeconds(last - first); // the flood's arrivals, end to end
    const double lost = static_cast<double>(accepted) - received + overruns;
    figures.Add({"wire_frames_per_s_125k", rate, "frames/s", "8-byte frames a flooded 125 kbit/s bus carries", {}});
    figures.Add({"wire_expected_per_s_125k", expected, "frames/s", "the same from the frame's bits with stuffing", {}});
    figures.Add({"wire_rate_error", std::fabs(rate - expected) * 100.0 / expected, "percent",
                 "carried against expected rate", kRateToleranceLimit});
    figures.Add({"wire_refused_sends", static_cast<double>(refused), "frames",
                 "sends refused with a full transmit queue while flooding", {}});
    figures.Add({"wire_lost", lost, "frames", "accepted frames that never arrived", 0.0});
    return MeasureWireSdo(figures);
}
