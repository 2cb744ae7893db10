// The names of the NMT states, for reports.
#include "canopen/nmt.h"

const char* NmtStateName(NmtState state)
{
    switch (state) {
    case NmtState::Initialising:
        return "initialising";
    case NmtState::Stopped:
        return "stopped";
    case NmtState::Operational:
        return "operational";
    case NmtState::PreOperational:
        return "pre-operational";
    }
    return "unknown";
}
