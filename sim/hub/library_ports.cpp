// The port that each stand-in library has open, and frames injected into it
// as if they came from the bus. A library's port is remembered with the
// port's generation; once the port is closed (its generation moved on) the
// library has no port, without the bus having to tell this file.
#include "sim/hub/hub_internal.h"

#include <array>

namespace simhub {
namespace {

constexpr size_t kMaxHeldFrames = 64; // per library, while it has no port open

struct LibraryPort {
    int port = -1;
    uint32_t generation = 0;
    std::array<SimFrame, kMaxHeldFrames> held{};
    size_t heldCount = 0;
};

std::array<LibraryPort, SIM_LIB_COUNT> g_libraryPorts;

// Under the hub lock: the library's port while it is still the one registered.
int CurrentPort(LibraryPort& entry)
{
    if (entry.port >= 0 && OwnPortGeneration(entry.port) != entry.generation) {
        entry.port = -1; // closed since
    }
    return entry.port;
}

} // namespace

void ResetLibraryPorts()
{
    HubLock lock;
    for (LibraryPort& entry : g_libraryPorts) {
        entry.heldCount = 0;
    }
}

} // namespace simhub

using namespace simhub;

SIMHUB_API void simhub_library_port_set(int lib, int port)
{
    if (!ValidLibrary(lib)) {
        return;
    }
    std::array<SimFrame, kMaxHeldFrames> deliver;
    size_t count = 0;
    {
        HubLock lock;
        LibraryPort& entry = g_libraryPorts[lib];
        entry.generation = port >= 0 ? OwnPortGeneration(port) : 0;
        entry.port = entry.generation != 0 ? port : -1;
        if (entry.port >= 0) {
            deliver = entry.held;
            count = entry.heldCount;
            entry.heldCount = 0;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        PushToOwnPort(port, deliver[i]);
    }
}

SIMHUB_API int simhub_library_port(int lib)
{
    if (!ValidLibrary(lib)) {
        return -1;
    }
    HubLock lock;
    return CurrentPort(g_libraryPorts[lib]);
}

SIMHUB_API int simhub_inject(int lib, const SimFrame* frame)
{
    if (!ValidLibrary(lib) || frame == nullptr) {
        return 0;
    }
    int port = -1;
    {
        HubLock lock;
        LibraryPort& entry = g_libraryPorts[lib];
        port = CurrentPort(entry);
        if (port < 0) {
            if (entry.heldCount == kMaxHeldFrames) {
                return 0;
            }
            entry.held[entry.heldCount++] = *frame;
            return 1;
        }
    }
    return PushToOwnPort(port, *frame) ? 1 : 0;
}
