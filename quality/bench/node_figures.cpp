// The simulated node with virtual devices from the sample sensor's EDS (its
// TPDO1 goes out on every SYNC), in one run:
//  - the SDO round trip (an expedited upload of 1000h) through a node playing
//    1 device, and through one playing 32 devices, both --quiet; and through
//    1 device that writes its report line for each request;
//  - 32 devices each sending their TPDO on every SYNC, a SYNC every 10 ms:
//    frames expected against frames seen;
//  - the node process's processor time during that run, per device.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_stats.h"
#include "harness/build_folders.h"
#include "quality/bench/measurements.h"
#include "sim/hub/simhub.h"
#include "toolkit/child_process.h"

namespace {

constexpr int kManyDevices = 32;
constexpr std::uint8_t kFirstNode = 1;
constexpr std::uint32_t kSyncId = 0x080;
constexpr double kSyncPeriodS = 0.010;
constexpr DWORD kAnswerWaitMs = 2000;
constexpr DWORD kExitWaitMs = 5000;

double FileTimeSeconds(const FILETIME& time)
{
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 1e-7;
}

class NodeProcess {
public:
    NodeProcess() = default;
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;
    ~NodeProcess()
    {
        DWORD exitCode = 0;
        node_.Finish(kExitWaitMs, exitCode);
    }

    // Plays `devices` sensors with node-ids 1 to devices; stops after durationMs.
    bool Start(int devices, bool quiet, std::uint32_t durationMs)
    {
        const std::string sim = StandInDirectory();
        std::string command;
        command.append("\"").append(sim).append("\\kovrane-node.exe\" --ignore-stdin --duration ");
        command.append(std::to_string(durationMs)).append(quiet ? " --quiet" : "");
        for (int n = 0; n < devices; ++n) {
            command.append(" --device \"").append(sim).append("\\samples\\sensor.eds:");
            command.append(std::to_string(kFirstNode + n)).append("\"");
        }
        return node_.Start(command, ChildStreams::discarded); // its report costs what it would in a console
    }

    double ProcessorSeconds() const
    {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (!GetProcessTimes(node_.ProcessHandle(), &created, &exited, &kernel, &user)) {
            return 0.0;
        }
        return FileTimeSeconds(kernel) + FileTimeSeconds(user);
    }

private:
    ChildProcess node_;
};

bool Send(int port, std::uint32_t id, std::initializer_list<std::uint8_t> data)
{
    SimFrame frame{};
    frame.id = id;
    frame.dlc = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), frame.data);
    return simhub_port_send(port, &frame) == 1;
}

// Waits for a frame with the identifier, passing others over.
bool Await(int port, std::uint32_t id, DWORD waitMs)
{
    const ULONGLONG end = GetTickCount64() + waitMs;
    SimFrame frame{};
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        if (simhub_port_receive(port, &frame, static_cast<std::uint32_t>(end - now)) == 1 && frame.id == id) {
            return true;
        }
    }
    return false;
}

bool AwaitBootUps(int port, int devices)
{
    std::vector<bool> booted(devices, false);
    int count = 0;
    const ULONGLONG end = GetTickCount64() + 60000;
    SimFrame frame{};
    while (count < devices && GetTickCount64() < end) {
        if (simhub_port_receive(port, &frame, 500) == 1 && frame.id > 0x700 && frame.id <= 0x700u + devices &&
            frame.dlc == 1 && frame.data[0] == 0 && !booted[frame.id - 0x701]) {
            booted[frame.id - 0x701] = true;
            ++count;
        }
    }
    return count == devices;
}

// Microseconds per expedited upload, request to answer, over the devices in turn.
bool SdoRoundTrips(int port, int devices, int samples, std::vector<double>& roundTrips)
{
    for (int i = 0; i < samples; ++i) {
        const auto node = static_cast<std::uint32_t>(kFirstNode + i % devices);
        const std::int64_t start = CounterNow();
        if (!Send(port, 0x600 + node, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}) ||
            !Await(port, 0x580 + node, kAnswerWaitMs)) {
            std::fprintf(stderr, "kovrane-bench: node %u did not answer an SDO upload\n", static_cast<unsigned>(node));
            return false;
        }
        roundTrips.push_back(CounterSeconds(CounterNow() - start) * 1e6);
    }
    return true;
}

struct SyncRun {
    int syncs = 0;
    int expected = 0;
    int seen = 0;
    double processorSeconds = 0.0;
    double seconds = 0.0;
};

// A SYNC every 10 ms; every frame that comes meanwhile is counted.
SyncRun RunSyncs(int port, const NodeProcess& node, int devices, double seconds)
{
    SyncRun run;
    SimFrame frame{};
    const double cpuBefore = node.ProcessorSeconds();
    const std::int64_t start = CounterNow();
    const auto total = static_cast<int>(seconds / kSyncPeriodS);
    for (int n = 0; n < total; ++n) {
        const double due = n * kSyncPeriodS;
        for (double now = CounterSeconds(CounterNow() - start); now < due;
             now = CounterSeconds(CounterNow() - start)) {
            const auto waitMs = static_cast<std::uint32_t>((due - now) * 1000.0);
            if (simhub_port_receive(port, &frame, waitMs) == 1 && frame.id > 0x180 &&
                frame.id <= 0x180u + devices) {
                ++run.seen;
            }
        }
        if (Send(port, kSyncId, {})) {
            ++run.syncs;
        }
    }
    // The answers to the last SYNC.
    const ULONGLONG end = GetTickCount64() + 500;
    while (GetTickCount64() < end) {
        if (simhub_port_receive(port, &frame, 50) == 1 && frame.id > 0x180 && frame.id <= 0x180u + devices) {
            ++run.seen;
        }
    }
    run.seconds = CounterSeconds(CounterNow() - start);
    run.processorSeconds = node.ProcessorSeconds() - cpuBefore;
    run.expected = run.syncs * devices;
    return run;
}

} // namespace

bool MeasureNode(FigureTable& figures, const BenchEffort& effort)
{
    struct Setup {
        int devices;
        bool quiet;
    };
    constexpr Setup kSetups[] = {{1, true}, {kManyDevices, true}, {1, false}};
    const int samples = effort.latencyFrames;
    const double syncSeconds = effort.waitSeconds >= 5 ? 10.0 : 2.0;
    double p50[3] = {};
    double p99[3] = {};
    SyncRun syncRun;
    for (int index = 0; index < 3; ++index) {
        const Setup& setup = kSetups[index];
        ResetSimulation();
        const int port = simhub_port_open("kovrane-bench node");
        if (port < 0) {
            std::fprintf(stderr, "kovrane-bench: no port on the bus for the node figures\n");
            return false;
        }
        NodeProcess node;
        const bool ok = node.Start(setup.devices, setup.quiet, 120000) && AwaitBootUps(port, setup.devices);
        std::vector<double> roundTrips;
        if (!ok || !SdoRoundTrips(port, setup.devices, samples, roundTrips)) {
            std::fprintf(stderr, "kovrane-bench: the node with %d devices did not come up or answer\n",
                         setup.devices);
            simhub_port_close(port);
            return false;
        }
        p50[index] = Percentile(roundTrips, 0.5);
        p99[index] = Percentile(roundTrips, 0.99);
        if (setup.devices == kManyDevices) {
            Send(port, 0x000, {0x01, 0x00}); // every device operational
            Sleep(200);
            syncRun = RunSyncs(port, node, setup.devices, syncSeconds);
        }
        Send(port, 0x000, {0x02, 0x00});
        simhub_port_close(port);
    }
    const int missed = syncRun.expected - syncRun.seen;
    figures.Add({"node_sdo_round_trip_1_p50", p50[0], "us", "SDO upload through the node playing 1 device", {}});
    figures.Add({"node_sdo_round_trip_1_p99", p99[0], "us", "the same, 99th percentile", {}});
    figures.Add({"node_sdo_round_trip_32_p50", p50[1], "us", "SDO upload through the node playing 32 devices", {}});
    figures.Add({"node_sdo_round_trip_32_p99", p99[1], "us", "the same, 99th percentile", {}});
    figures.Add({"node_sdo_round_trip_reported_p50", p50[2], "us",
                 "1 device that writes a report line for each request", {}});
    figures.Add({"node_sync_tpdos_expected", static_cast<double>(syncRun.expected), "frames",
                 "32 devices, a TPDO each on every SYNC at 10 ms", {}});
    figures.Add({"node_sync_tpdos_seen", static_cast<double>(syncRun.seen), "frames", "the TPDOs that came", {}});
    figures.Add({"node_sync_tpdos_missed", static_cast<double>(missed), "frames", "expected less seen", 0.0});
    figures.Add({"node_cpu_per_device", syncRun.processorSeconds * 100.0 / syncRun.seconds / kManyDevices,
                 "percent", "node process's processor time per device during the SYNC run, of one core", {}});
    return true;
}
