// Counters of the vendor objects that the stand-ins open and close: what a
// test finds left open (simhub_objects_open).
#include "sim/hub/hub_internal.h"

#include <array>

namespace simhub {
namespace {
std::array<int, SIM_OBJ_COUNT> g_openObjects{};

bool ValidObject(int object) { return object >= 0 && object < SIM_OBJ_COUNT; }
} // namespace

void ResetObjects()
{
    HubLock lock;
    g_openObjects.fill(0);
}

} // namespace simhub

SIMHUB_API void simhub_object_opened(int object)
{
    if (simhub::ValidObject(object)) {
        simhub::HubLock lock;
        ++simhub::g_openObjects[object];
    }
}

SIMHUB_API void simhub_object_closed(int object)
{
    if (simhub::ValidObject(object)) {
        simhub::HubLock lock;
        --simhub::g_openObjects[object];
    }
}

SIMHUB_API int simhub_objects_open(int object)
{
    if (!simhub::ValidObject(object)) {
        return 0;
    }
    simhub::HubLock lock;
    return simhub::g_openObjects[object];
}
