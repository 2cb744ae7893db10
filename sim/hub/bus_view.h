// This process's view of the shared bus: the mapping, the ports' events, the
// ports it opened, and the guard that holds the bus lock for one operation.
// The bus itself (bus.cpp) and its faults (bus_faults.cpp) work through it.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <stdint.h>

#include "sim/hub/bus_memory.h"

namespace simhub {

struct BusView {
    std::atomic<bool> ready{false};
    HANDLE mapping = nullptr;
    HANDLE mutex = nullptr; // serializes the creation of the bus
    bool filtersOff = false; // KOVRANE_SIM_FILTERS=off: acceptance filters are taken but not applied
    std::array<HANDLE, SIMHUB_MAX_PORTS> events{};
    SharedBus* shared = nullptr;
    char name[SIMHUB_MAX_BUS_NAME + 1] = {}; // the bus's name, as its objects are named
    DWORD pid = 0;
    uint64_t created = 0;
    std::atomic<uint32_t> stuckHolder{0}; // a live holder that kept the lock too long at the last look
    // Ports that this process opened, valid while the slot keeps the generation.
    std::array<bool, SIMHUB_MAX_PORTS> own{};
    std::array<uint32_t, SIMHUB_MAX_PORTS> ownGeneration{};
};

extern BusView g_bus;

// The bus of this process, opened at its first use; null when it cannot be.
SharedBus* Bus();

// Holds the bus lock for one operation. Waits at most timeoutMs, and gives up
// on a live holder that keeps the lock longer than the lock's bound.
class BusGuard {
public:
    explicit BusGuard(DWORD timeoutMs = INFINITE);
    ~BusGuard();
    BusGuard(const BusGuard&) = delete;
    BusGuard& operator=(const BusGuard&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

inline bool ValidPort(int port) { return port >= 0 && port < SIMHUB_MAX_PORTS; }

// Under the bus lock: is the port open and this process's?
bool OwnPort(int port);

// Under the bus lock: does the process that opened the port still run (not
// a later process that was given its id)?
bool OwnerAlive(const SharedPort& port);

// Under the bus lock: brings the wire and the error frames up to `now`.
void CatchUpLocked(SharedBus& bus, uint64_t now, class Wakes& wakes);

} // namespace simhub
