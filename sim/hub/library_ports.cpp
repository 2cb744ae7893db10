// The port that each stand-in library has open, and frames injected into it
// as if they came from the bus.
#include "hub_internal.h"

#include <array>

namespace simhub {
namespace {

constexpr size_t kMaxHeldFrames = 64; // per library, while it has no port open

struct LibraryPort {
    int port = -1;
    std::array<SimFrame, kMaxHeldFrames> held{};
    size_t heldCount = 0;
};

std::array<LibraryPort, SIM_LIB_COUNT> g_libraryPorts;

} // namespace

void ResetLibraryPorts()
{
    HubLock lock;
    for (LibraryPort& entry : g_libraryPorts) {
        entry.heldCount = 0;
    }
}

void ForgetLibraryPort(int port)
{
    HubLock lock;
    for (LibraryPort& entry : g_libraryPorts) {
        if (entry.port == port) {
            entry.port = -1;
        }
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
        entry.port = port >= 0 ? port : -1;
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
    return g_libraryPorts[lib].port;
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
        port = entry.port;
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
