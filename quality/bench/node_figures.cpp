// The simulated node with virtual devices from the sample sensor's EDS (its
// TPDO1 goes out on every SYNC), in one run:
//  - the SDO round trip (an expedited upload of 1000h) through a node playing
//    1 device, and through one playing 32 devices, both --quiet; and through
//    1 device that writes its report line for each request;
//  - 1, 32 and 100 devices each sending their TPDO on every SYNC, a SYNC
//    every 2 ms: frames expected against frames seen, and the node
//    process's processor time per frame against that of the floor process
//    (node_floor.cpp), which sends the same frames on every SYNC and does
//    nothing else.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness/build_folders.h"
#include "harness/child_process.h"
#include "quality/bench/bench_clock.h"
#include "quality/bench/bench_driver.h"
#include "quality/bench/bench_stats.h"
#include "quality/bench/measurements.h"
#include "quality/bench/node_floor.h"
#include "sim/hub/simhub.h"

namespace {

constexpr int kManyDevices = 32;
constexpr int kCostDevices[] = {1, kManyDevices, 100};
constexpr int kCostRuns = static_cast<int>(std::size(kCostDevices));
constexpr double kCostRatioLimit = 1.3; // 100 devices against the floor
constexpr std::uint8_t kFirstNode = 1;
constexpr double kSyncPeriodS = 0.002;
constexpr int kCostRepeats = 3; // pairs of runs, node and floor; the least disturbed of each counts
constexpr DWORD kAnswerWaitMs = 2000;
constexpr DWORD kReadyWaitMs = 10000;
constexpr DWORD kExitWaitMs = 5000;

// The node for the SDO round trips: its output goes nowhere (its report costs
// as much as it would in a console).
class NodeProcess {
public:
    NodeProcess() = default;
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;
    ~NodeProcess() { End(); }

    bool Start(const std::string& command) { return node_.Start(command, ChildStreams::discarded); }

    // Once measured: the node does not stop by itself before its --duration.
    void End()
    {
        if (node_.ProcessHandle() != nullptr) {
            TerminateProcess(node_.ProcessHandle(), 0);
            DWORD exitCode = 0;
            node_.Finish(kExitWaitMs, exitCode);
        }
    }

private:
    ChildProcess node_;
};

// kovrane-node playing `devices` sensors with node-ids 1 to devices.
std::string NodeCommand(int devices, bool quiet, bool ignoreInput = true)
{
    const std::string sim = StandInDirectory();
    std::string command;
    command.append("\"").append(sim).append("\\kovrane-node.exe\" --duration 600000");
    command.append(ignoreInput ? " --ignore-stdin" : "");
    command.append(quiet ? " --quiet" : "");
    for (int n = 0; n < devices; ++n) {
        command.append(" --device \"").append(sim).append("\\samples\\sensor.eds:");
        command.append(std::to_string(kFirstNode + n)).append("\"");
    }
    return command;
}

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

    double MicrosecondsPerFrame() const { return seen > 0 ? processorSeconds * 1e6 / seen : 0.0; }
};

bool IsTpdo(const SimFrame& frame, int devices)
{
    return frame.id > kNodeFloorTpdoBase && frame.id <= kNodeFloorTpdoBase + devices;
}

// The processor time of the node or of its floor, as the process itself
// reads it: under wine the processor times of another process are not its
// own. Each prints "processor time S s" when asked (the node's status
// command, the floor's status frame).
class ReportedTime {
public:
    ReportedTime(BackgroundProgram& program, int port, bool node) : program_(program), port_(port), node_(node) {}

    // Seconds, or a negative value when no answer came.
    double Ask()
    {
        ++asked_;
        if (node_) {
            program_.WriteLine("status");
        } else {
            Send(port_, kNodeFloorStatusId, {});
        }
        const ULONGLONG end = GetTickCount64() + kReadyWaitMs;
        while (GetTickCount64() < end) {
            const std::string output = program_.Output();
            std::size_t at = 0;
            int found = 0;
            for (std::size_t next = output.find(kMarker); next != std::string::npos;
                 next = output.find(kMarker, next + 1)) {
                at = next;
                ++found;
            }
            if (found >= asked_) {
                return std::atof(output.c_str() + at + std::strlen(kMarker));
            }
            Sleep(5);
        }
        return -1.0;
    }

private:
    static constexpr const char* kMarker = "processor time ";
    BackgroundProgram& program_;
    int port_;
    bool node_;
    int asked_ = 0;
};

// A SYNC every 2 ms; every TPDO that comes meanwhile is counted, the
// benchmark waiting for each as a master on the bus does.
SyncRun RunSyncs(int port, ReportedTime& time, int devices, double seconds)
{
    SyncRun run;
    SimFrame frame{};
    const double cpuBefore = time.Ask();
    const std::int64_t start = CounterNow();
    const auto total = static_cast<int>(seconds / kSyncPeriodS);
    for (int n = 0; n < total; ++n) {
        const double due = n * kSyncPeriodS;
        for (double now = CounterSeconds(CounterNow() - start); now < due;
             now = CounterSeconds(CounterNow() - start)) {
            const auto waitMs = static_cast<std::uint32_t>((due - now) * 1000.0);
            if (simhub_port_receive(port, &frame, waitMs) == 1 && IsTpdo(frame, devices)) {
                ++run.seen;
            }
        }
        if (Send(port, kNodeFloorSyncId, {})) {
            ++run.syncs;
        }
    }
    // The answers to the last SYNC.
    const ULONGLONG end = GetTickCount64() + 500;
    while (GetTickCount64() < end) {
        if (simhub_port_receive(port, &frame, 50) == 1 && IsTpdo(frame, devices)) {
            ++run.seen;
        }
    }
    run.seconds = CounterSeconds(CounterNow() - start);
    run.processorSeconds = time.Ask() - cpuBefore;
    run.expected = run.syncs * devices;
    return run;
}

struct CostRun {
    SyncRun node;
    SyncRun floor;
};

// The node playing `devices` operational sensors, then the floor process
// sending what they send, each through its own SYNC run.
bool MeasureCost(int devices, double seconds, CostRun& cost)
{
    ResetSimulation();
    const int port = simhub_port_open("kovrane-bench node cost");
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench: no port on the bus for the node figures\n");
        return false;
    }
    bool ok = false;
    {
        BackgroundProgram node;
        if (node.Start(NodeCommand(devices, true, false)) && AwaitBootUps(port, devices)) {
            Send(port, 0x000, {0x01, 0x00}); // every device operational
            Sleep(200);
            ReportedTime time(node, port, true);
            cost.node = RunSyncs(port, time, devices, seconds);
            ok = cost.node.processorSeconds >= 0.0;
        }
        if (!ok) {
            std::fprintf(stderr, "kovrane-bench: the node with %d devices did not come up or report\n", devices);
        }
        node.WriteLine("quit");
        DWORD exitCode = 0;
        node.Finish(kExitWaitMs, exitCode);
    }
    if (ok) {
        BackgroundProgram floor;
        ok = floor.Start(CommandLine(ProgramPath(), "--node-floor " + std::to_string(devices))) &&
             Await(port, kNodeFloorReadyId, kReadyWaitMs);
        if (ok) {
            ReportedTime time(floor, port, false);
            cost.floor = RunSyncs(port, time, devices, seconds);
            ok = cost.floor.processorSeconds >= 0.0;
        }
        if (!ok) {
            std::fprintf(stderr, "kovrane-bench: the node floor process did not come up or report\n");
        }
        Send(port, kNodeFloorDoneId, {});
        DWORD exitCode = 0;
        floor.Finish(kExitWaitMs, exitCode);
    }
    simhub_port_close(port);
    return ok;
}

} // namespace

int RunNodeRoundTrips(int node, int samples)
{
    const int port = simhub_port_open("kovrane-bench node round trips");
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench: no port on the bus\n");
        return 1;
    }
    std::vector<double> roundTrips;
    const auto id = static_cast<std::uint32_t>(node);
    for (int i = 0; i < samples; ++i) {
        const std::int64_t start = CounterNow();
        if (!Send(port, 0x600 + id, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}) || !Await(port, 0x580 + id, kAnswerWaitMs)) {
            std::fprintf(stderr, "kovrane-bench: node %d did not answer an SDO upload\n", node);
            simhub_port_close(port);
            return 1;
        }
        roundTrips.push_back(CounterSeconds(CounterNow() - start) * 1e6);
    }
    simhub_port_close(port);
    std::printf("p50 %.2f p99 %.2f\n", Percentile(roundTrips, 0.5), Percentile(roundTrips, 0.99));
    return 0;
}

bool MeasureNode(FigureTable& figures, const BenchEffort& effort)
{
    struct Setup {
        int devices;
        bool quiet;
    };
    constexpr Setup kSetups[] = {{1, true}, {kManyDevices, true}, {1, false}};
    const int samples = effort.latencyFrames;
    double p50[3] = {};
    double p99[3] = {};
    for (int index = 0; index < 3; ++index) {
        const Setup& setup = kSetups[index];
        ResetSimulation();
        const int port = simhub_port_open("kovrane-bench node");
        if (port < 0) {
            std::fprintf(stderr, "kovrane-bench: no port on the bus for the node figures\n");
            return false;
        }
        NodeProcess node;
        const bool ok = node.Start(NodeCommand(setup.devices, setup.quiet)) && AwaitBootUps(port, setup.devices);
        std::vector<double> roundTrips;
        if (!ok || !SdoRoundTrips(port, setup.devices, samples, roundTrips)) {
            std::fprintf(stderr, "kovrane-bench: the node with %d devices did not come up or answer\n",
                         setup.devices);
            node.End();
            simhub_port_close(port);
            return false;
        }
        p50[index] = Percentile(roundTrips, 0.5);
        p99[index] = Percentile(roundTrips, 0.99);
        node.End();
        simhub_port_close(port);
    }

    // Processor times under wine move in steps of 10 ms: a SYNC every 2 ms
    // gives each run enough of them, and the lowest of three runs is the one
    // that the other programs of the machine disturbed least.
    const double syncSeconds = effort.waitSeconds >= 5 ? 5.0 : 1.0;
    CostRun cost[kCostRuns];
    int expected = 0;
    int seen = 0;
    for (int i = 0; i < kCostRuns; ++i) {
        for (int repeat = 0; repeat < kCostRepeats; ++repeat) {
            CostRun run;
            if (!MeasureCost(kCostDevices[i], syncSeconds, run)) {
                return false;
            }
            expected += run.node.expected + run.floor.expected;
            seen += run.node.seen + run.floor.seen;
            if (repeat == 0 || run.node.MicrosecondsPerFrame() < cost[i].node.MicrosecondsPerFrame()) {
                cost[i].node = run.node;
            }
            if (repeat == 0 || run.floor.MicrosecondsPerFrame() < cost[i].floor.MicrosecondsPerFrame()) {
                cost[i].floor = run.floor;
            }
        }
    }

    figures.Add({"node_sdo_round_trip_1_p50", p50[0], "us", "SDO upload through the node playing 1 device", {}});
    figures.Add({"node_sdo_round_trip_1_p99", p99[0], "us", "the same, 99th percentile", {}});
    figures.Add({"node_sdo_round_trip_32_p50", p50[1], "us", "SDO upload through the node playing 32 devices", {}});
    figures.Add({"node_sdo_round_trip_32_p99", p99[1], "us", "the same, 99th percentile", {}});
    figures.Add({"node_sdo_round_trip_reported_p50", p50[2], "us",
                 "1 device that writes a report line for each request", {}});
    figures.Add({"node_sync_tpdos_expected", static_cast<double>(expected), "frames",
                 "1, 32 and 100 devices and their floors, a TPDO each on every SYNC at 2 ms", {}});
    figures.Add({"node_sync_tpdos_seen", static_cast<double>(seen), "frames", "the TPDOs that came", {}});
    figures.Add({"node_sync_tpdos_missed", static_cast<double>(expected - seen), "frames", "expected less seen", 0.0});
    for (int i = 0; i < kCostRuns; ++i) {
        const std::string devices = std::to_string(kCostDevices[i]);
        const double node = cost[i].node.MicrosecondsPerFrame();
        const double floor = cost[i].floor.MicrosecondsPerFrame();
        figures.Add({"node_cpu_per_frame_" + devices, node, "us",
                     "node process's processor time per TPDO, " + devices + " devices", {}});
        figures.Add({"node_floor_cpu_per_frame_" + devices, floor, "us",
                     "a process that only sends those TPDOs on every SYNC, per TPDO", {}});
        std::optional<double> limit;
        if (kCostDevices[i] == 100) {
            limit = kCostRatioLimit;
        }
        figures.Add({"node_cost_ratio_" + devices, floor > 0.0 ? node / floor : 0.0, "ratio",
                     "the node's processor time per TPDO over the floor's, " + devices + " devices", limit});
    }
    const SyncRun& many = cost[1].node;
    figures.Add({"node_cpu_per_device", many.processorSeconds * 100.0 / many.seconds / kManyDevices, "percent",
                 "node process's processor time per device during the 32 devices' SYNC run, of one core", {}});
    return true;
}
