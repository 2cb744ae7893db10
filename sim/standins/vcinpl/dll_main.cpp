// Load and unload of the channel library stand-in.
#include <windows.h>

#include "sim/standins/vcinpl/channel_objects.h"
#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_attach.h"

namespace {
bool g_attached = false;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!standin::AttachStandin(instance, SIM_LIB_CHANNEL)) {
            return FALSE;
        }
        g_attached = true;
        DisableThreadLibraryCalls(instance);
        vcinpl::g_lock.Init();
        break;
    case DLL_PROCESS_DETACH:
        if (g_attached) {
            // At process end the hub lets go of the ports itself.
            if (reserved == nullptr) {
                {
                    standin::Locked lock(vcinpl::g_lock);
                    vcinpl::g_objects.ClosePorts();
                }
                vcinpl::g_lock.Delete();
            }
            simhub_library_detach(SIM_LIB_CHANNEL);
            g_attached = false;
        }
        break;
    default:
        break;
    }
    return TRUE;
}
