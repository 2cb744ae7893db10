// Load and unload of the board library stand-in and its variants.
#include <windows.h>

#include "sim/standins/vci11un6/board_state.h"
#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_attach.h"

namespace {
bool g_attached = false;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!standin::AttachStandin(instance, SIM_LIB_BOARD)) {
            return FALSE;
        }
        g_attached = true;
        DisableThreadLibraryCalls(instance);
        vci11un6::g_lock.Init();
        break;
    case DLL_PROCESS_DETACH:
        if (g_attached) {
            // At process end the hub lets go of the ports itself.
            if (reserved == nullptr) {
                {
                    standin::Locked lock(vci11un6::g_lock);
                    vci11un6::CloseBoardPort();
                }
                vci11un6::g_lock.Delete();
            }
            simhub_library_detach(SIM_LIB_BOARD);
            g_attached = false;
        }
        break;
    default:
        break;
    }
    return TRUE;
}
