#include "harness/line_path.h"

#include <windows.h>

#include "harness/scratch_registry.h"
#include "sim/hub/simhub_scripts.h"

const char* LinePathName(LinePath path)
{
    switch (path) {
    case LinePath::channel:
        return "channel";
    case LinePath::boardProfile:
        return "profile";
    case LinePath::boardRegistry:
        return "registry";
    }
    return "?";
}

int LineLibrary(LinePath path)
{
    return path == LinePath::channel ? SIM_LIB_CHANNEL : SIM_LIB_BOARD;
}

void EnterLinePath(LinePath path)
{
    switch (path) {
    case LinePath::channel:
        break;
    case LinePath::boardProfile:
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        simhub_set_present(SIM_LIB_REGISTRY, 0);
        break;
    case LinePath::boardRegistry:
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
        break;
    }
}
