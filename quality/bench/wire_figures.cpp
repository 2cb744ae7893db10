// Wire timing: a 125 kbit/s bus carries 8-byte frames at the rate that their
// length with stuff bits gives (about 1,000 frames/s), and a sender that
// floods it is refused with a full transmit queue and loses nothing silently.
#include <windows.h>

#include <cmath>
#include <cstdio>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_driver.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"

namespace {

constexpr std::uint32_t kKbit = 125;
constexpr double kRateToleranceLimit = 2.0; // percent
constexpr double kFloodSeconds = 2.0;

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
    return true;
}
