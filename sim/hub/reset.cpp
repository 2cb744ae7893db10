// simhub_reset: every part of the hub forgets what this process set.
#include "sim/hub/hub_internal.h"

SIMHUB_API void simhub_reset(void)
{
    simhub::ResetPresence();
    simhub::ResetObjects();
    simhub::ResetCalls();
    simhub::ResetScriptStore();
    simhub::ResetLibraryPorts();
    simhub::ResetOwnPortQueues();
}
