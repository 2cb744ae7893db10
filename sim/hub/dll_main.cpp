// Load and unload of simhub.dll.
#include "sim/hub/hub_internal.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        simhub::InitHubLock();
        break;
    case DLL_PROCESS_DETACH:
        // At process end other threads are gone and may have left the lock
        // taken: the ports are then taken back by the next process that opens
        // one, and the lock dies with the process.
        if (reserved == nullptr) {
            simhub::ReleaseOwnPorts();
            simhub::DeleteHubLock();
        }
        break;
    default:
        break;
    }
    return TRUE;
}
