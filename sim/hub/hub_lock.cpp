// The process-wide critical section of the hub.
#include "sim/hub/hub_internal.h"

namespace simhub {
namespace {
CRITICAL_SECTION g_hubLock;
} // namespace

void InitHubLock() { InitializeCriticalSection(&g_hubLock); }
void DeleteHubLock() { DeleteCriticalSection(&g_hubLock); }

HubLock::HubLock() { EnterCriticalSection(&g_hubLock); }
HubLock::~HubLock() { LeaveCriticalSection(&g_hubLock); }

} // namespace simhub
