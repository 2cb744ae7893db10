// The floor process of the node's cost: kovrane-bench --node-floor N. It
// waits for frames as the node's loop does, and on every SYNC sends the N
// TPDOs that N sample sensors would send, in one call as the node sends the
// frames of one SYNC; nothing else. Asked by a frame, it
// prints its processor time as the node's status command does.
#include <windows.h>

#include <array>
#include <cstdio>

#include "quality/bench/measurements.h"
#include "quality/bench/node_floor.h"
#include "sim/hub/simhub.h"

namespace {

constexpr std::uint32_t kPollMs = 20;        // as the node's loop
constexpr int kMaxFloorDevices = 127;        // as many as one node process plays
constexpr ULONGLONG kIdleLimitMs = 10000;    // no frame for this long: the benchmark is gone

} // namespace

int RunNodeFloor(int devices)
{
    if (devices < 1 || devices > kMaxFloorDevices) {
        std::fprintf(stderr, "kovrane-bench --node-floor: N is 1 to %d\n", kMaxFloorDevices);
        return 2;
    }
    const int port = simhub_port_open("kovrane-bench node floor");
    if (port < 0) {
        std::fprintf(stderr, "kovrane-bench --node-floor: no free port on the bus\n");
        return 2;
    }
    const SimFilter filters[] = {
        {kNodeFloorSyncId, 0xFFFFFFFFu}, {kNodeFloorDoneId, 0xFFFFFFFFu}, {kNodeFloorStatusId, 0xFFFFFFFFu}};
    simhub_port_set_filters(port, filters, 3);
    SimFrame ready{};
    ready.id = kNodeFloorReadyId;
    simhub_port_send(port, &ready);

    int result = 3;
    ULONGLONG lastFrame = GetTickCount64();
    while (GetTickCount64() - lastFrame < kIdleLimitMs) {
        SimFrame frame{};
        if (simhub_port_receive(port, &frame, kPollMs) != 1) {
            continue;
        }
        lastFrame = GetTickCount64();
        if (frame.id == kNodeFloorDoneId) {
            result = 0;
            break;
        }
        if (frame.id == kNodeFloorStatusId) {
            // Its own processor time, as the node prints its own.
            FILETIME created{}, exited{}, kernel{}, user{};
            GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
            const auto ticks = [](const FILETIME& time) {
                return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
            };
            std::printf("floor: processor time %.3f s\n", static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7);
            std::fflush(stdout);
            continue;
        }
        if (frame.id != kNodeFloorSyncId) {
            continue;
        }
        std::array<SimFrame, kMaxFloorDevices> tpdos{};
        for (int n = 1; n <= devices; ++n) {
            tpdos[n - 1].dlc = kNodeFloorTpdoLength;
            tpdos[n - 1].id = kNodeFloorTpdoBase + static_cast<std::uint32_t>(n);
        }
        std::uint32_t taken = 0;
        simhub_port_send_frames(port, tpdos.data(), static_cast<std::uint32_t>(devices), &taken);
    }
    if (result != 0) {
        std::fprintf(stderr, "kovrane-bench --node-floor: no frame for %lu ms, ending\n",
                     static_cast<unsigned long>(kIdleLimitMs));
    }
    simhub_port_close(port);
    return result;
}
