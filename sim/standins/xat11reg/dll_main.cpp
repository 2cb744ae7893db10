// Load and unload of the hardware-registry library stand-in.
#include <windows.h>

#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_attach.h"

namespace {
bool g_attached = false;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!standin::AttachStandin(instance, SIM_LIB_HW_REGISTRY)) {
            return FALSE;
        }
        g_attached = true;
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        if (g_attached) {
            simhub_library_detach(SIM_LIB_HW_REGISTRY);
            g_attached = false;
        }
        break;
    default:
        break;
    }
    return TRUE;
}
