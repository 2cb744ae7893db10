// The open routes' short names, and the stand-ins' presence that sends CANOpen
// down each.
#include "harness/open_route.h"

#include <windows.h>

#include "harness/scratch_registry.h"
#include "sim/hub/simhub_scripts.h"

const char* OpenRouteName(OpenRoute path)
{
    switch (path) {
    case OpenRoute::channel:
        return "channel";
    case OpenRoute::boardProfile:
        return "profile";
    case OpenRoute::boardRegistry:
        return "registry";
    }
    return "?";
}

int RouteLibrary(OpenRoute path)
{
    return path == OpenRoute::channel ? SIM_LIB_CHANNEL : SIM_LIB_BOARD;
}

void EnterOpenRoute(OpenRoute path)
{
    switch (path) {
    case OpenRoute::channel:
        break;
    case OpenRoute::boardProfile:
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
        break;
    case OpenRoute::boardRegistry:
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
        break;
    }
}
