// The sender process of the latency measurement.
#include <windows.h>

#include <cstdio>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bus_protocol.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"

namespace {

constexpr DWORD kIdleLimitMs = 10000; // no frame for this long: the benchmark is gone
constexpr std::uint32_t kMinDelayUs = 100;
constexpr std::uint32_t kDelaySpreadUs = 1000;

// Waits, without giving up the processor, so that the frame is sent while the
// receiver is inside CANReceive, at a random point of its polling.
void SpinMicroseconds(std::uint32_t microseconds)
{
    const std::int64_t start = CounterNow();
    while (CounterSeconds(CounterNow() - start) * 1e6 < microseconds) {
    }
}

} // namespace

int RunBusSender()
{
    const int port = simhub_port_open("kovrane-bench sender");
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench --sender: no free port on the bus\n");
        return 2;
    }
    SimFrame hello{};
    hello.id = kSenderHelloId;
    simhub_port_send(port, &hello);

    std::uint32_t random = GetCurrentProcessId() | 1u;
    int result = 3;
    for (;;) {
        SimFrame frame{};
        if (simhub_port_receive(port, &frame, kIdleLimitMs) == 0) {
            std::fprintf(stderr, "kovrane-bench --sender: no frame for %lu ms, ending\n",
                         static_cast<unsigned long>(kIdleLimitMs));
            break;
        }
        if (frame.id == kDoneId) {
            result = 0;
            break;
        }
        if (frame.id != kReadyId) {
            continue;
        }
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        SpinMicroseconds(kMinDelayUs + random % kDelaySpreadUs);
        SimFrame timed{};
        timed.id = kTimedId;
        timed.dlc = 8;
        WriteStamp(timed.data, frame.data[0], static_cast<std::uint64_t>(CounterNow()) & kStampMask);
        simhub_port_send(port, &timed);
    }
    simhub_port_close(port);
    return result;
}
