// The simulated bus itself, in one run:
//  - the cost of one send when no receive waits, against its floor: a frame
//    pushed into a ring in shared memory with one atomic count, no lock;
//  - frames per second between two processes, an echo process answering a
//    window of frames in flight;
//  - the round trip of one frame to the echo process and back, p50 and p99.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_driver.h"
#include "quality/bench/bench_stats.h"
#include "harness/child_process.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"

namespace {

constexpr std::uint32_t kEchoHelloId = 0x7E0;
constexpr std::uint32_t kEchoDoneId = 0x7E1;
constexpr std::uint32_t kEchoedId = 0x7E2; // frames the benchmark sends; the echo sends them back
constexpr DWORD kEchoWaitMs = 5000;
constexpr double kSendLimitUs = 5.0;
constexpr int kSendBatch = 500; // below the receiving queue's depth
constexpr int kWindow = 256;    // frames in flight to the echo process
constexpr int kThroughputFrames = 20000;

// Starts this program again as the echo process.
bool StartEcho(BackgroundProgram& echo)
{
    if (echo.Start(CommandLine(ProgramPath(), "--bus-echo"), ChildStreams::inherited)) {
        return true;
    }
    std::fprintf(stderr, "kovrane-bench: cannot start the echo process (%lu)\n",
                 static_cast<unsigned long>(echo.StartError()));
    return false;
}

// Microseconds per send from one port to another whose reader does not wait.
double SendCost(int from, int to, int batches)
{
    std::vector<double> perSend;
    SimFrame frame{};
    frame.id = 0x123;
    frame.dlc = 8;
    for (int b = 0; b < batches; ++b) {
        const std::int64_t start = CounterNow();
        for (int i = 0; i < kSendBatch; ++i) {
            simhub_port_send(from, &frame);
        }
        perSend.push_back(CounterSeconds(CounterNow() - start) * 1e6 / kSendBatch);
        SimFrame drained{};
        while (simhub_port_receive(to, &drained, 0) == 1) {
        }
    }
    return Median(perSend);
}

// The floor of a send: a frame copied into a bounded ring in a file mapping
// and counted with one full-order atomic add, as the bus queues a frame,
// without the lock word or the bus's checks. Microseconds per push.
struct SharedRing {
    std::uint32_t head;
    std::uint32_t count;
    SimFrame frames[SIMHUB_QUEUE_DEPTH];
};

double RingPushCost(int batches)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedRing), nullptr);
    if (mapping == nullptr) {
        return 0.0;
    }
    auto* ring = static_cast<SharedRing*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedRing)));
    std::vector<double> perPush;
    SimFrame frame{};
    frame.id = 0x123;
    frame.dlc = 8;
    for (int b = 0; ring != nullptr && b < batches; ++b) {
        const std::int64_t start = CounterNow();
        for (int i = 0; i < kSendBatch; ++i) {
            std::atomic_ref<std::uint32_t> count(ring->count);
            const std::uint32_t used = count.load(std::memory_order_relaxed);
            if (used < SIMHUB_QUEUE_DEPTH) {
                ring->frames[(ring->head + used) % SIMHUB_QUEUE_DEPTH] = frame;
                count.fetch_add(1, std::memory_order_seq_cst);
            }
        }
        perPush.push_back(CounterSeconds(CounterNow() - start) * 1e6 / kSendBatch);
        std::atomic_ref<std::uint32_t>(ring->count).store(0, std::memory_order_seq_cst); // drained
    }
    if (ring != nullptr) {
        UnmapViewOfFile(ring);
    }
    CloseHandle(mapping);
    return Median(perPush);
}

struct EchoFigures {
    double framesPerSecond = 0.0;
    double p50 = 0.0;
    double p99 = 0.0;
    bool complete = false;
};

EchoFigures MeasureEcho(int port, int roundTrips)
{
    EchoFigures result;
    BackgroundProgram echo;
    if (!StartEcho(echo)) {
        return result;
    }
    SimFrame frame{};
    if (simhub_port_receive(port, &frame, kEchoWaitMs) != 1 || frame.id != kEchoHelloId) {
        std::fprintf(stderr, "kovrane-bench: the echo process did not attach to the bus\n");
        return result;
    }
    SimFrame ping{};
    ping.id = kEchoedId;
    ping.dlc = 8;
    std::vector<double> trips;
    for (int i = 0; i < roundTrips; ++i) {
        const std::int64_t start = CounterNow();
        simhub_port_send(port, &ping);
        if (simhub_port_receive(port, &frame, kEchoWaitMs) != 1) {
            return result;
        }
        trips.push_back(CounterSeconds(CounterNow() - start) * 1e6);
    }
    int sent = 0;
    int back = 0;
    const std::int64_t start = CounterNow();
    while (back < kThroughputFrames) {
        while (sent < kThroughputFrames && sent - back < kWindow) {
            ping.data[0] = static_cast<std::uint8_t>(sent);
            simhub_port_send(port, &ping);
            ++sent;
        }
        if (simhub_port_receive(port, &frame, kEchoWaitMs) != 1) {
            return result;
        }
        ++back;
    }
    const double seconds = CounterSeconds(CounterNow() - start);
    SimFrame done{};
    done.id = kEchoDoneId;
    simhub_port_send(port, &done);
    DWORD exitCode = 0;
    echo.Finish(kEchoWaitMs, exitCode);
    result.framesPerSecond = 2.0 * kThroughputFrames / seconds; // each frame and its echo cross the bus
    result.p50 = Percentile(trips, 0.5);
    result.p99 = Percentile(trips, 0.99);
    result.complete = simhub_port_overruns(port) == 0;
    return result;
}

} // namespace

int RunBusEcho()
{
    const int port = simhub_port_open("kovrane-bench echo");
    if (port < 0) {
        return 2;
    }
    SimFrame frame{};
    frame.id = kEchoHelloId;
    simhub_port_send(port, &frame);
    int result = 3;
    while (simhub_port_receive(port, &frame, kEchoWaitMs) == 1) {
        if (frame.id == kEchoDoneId) {
            result = 0;
            break;
        }
        simhub_port_send(port, &frame);
    }
    simhub_port_close(port);
    return result;
}

bool MeasureBus(FigureTable& figures, const BenchEffort& effort)
{
    ResetSimulation();
    const int from = simhub_port_open("kovrane-bench bus a");
    const int to = simhub_port_open("kovrane-bench bus b");
    if (from < 0 || to < 0) {
        std::fprintf(stderr, "kovrane-bench: no free port on the bus\n");
        return false;
    }
    const int batches = effort.sendPairs;
    const double send = SendCost(from, to, batches);
    const double ring = RingPushCost(batches);
    simhub_port_close(to);

    const int trips = effort.latencyFrames;
    const EchoFigures echo = MeasureEcho(from, trips);
    simhub_port_close(from);
    if (!echo.complete) {
        std::fprintf(stderr, "kovrane-bench: the echo measurement lost frames or timed out\n");
        return false;
    }

    figures.Add({"bus_send", send, "us", "one send, no receive waiting: lock word, no event", kSendLimitUs});
    figures.Add({"bus_send_ring_floor", ring, "us", "a frame pushed into a shared-memory ring, one atomic add", {}});
    figures.Add({"bus_send_over_ring", ring > 0.0 ? send / ring : 0.0, "ratio", "bus_send over its floor", {}});
    figures.Add({"bus_frames_per_s", echo.framesPerSecond, "frames/s",
                 "frames between two processes (echo, 256 in flight)", {}});
    figures.Add({"bus_round_trip_p50", echo.p50, "us", "frame to another process and back", {}});
    figures.Add({"bus_round_trip_p99", echo.p99, "us", "the same, 99th percentile", {}});
    return true;
}
