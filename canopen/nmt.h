// Network management: the commands an NMT master sends to identifier 0 and the
// states of a node, as its boot-up and heartbeat messages carry them.
#pragma once

#include <cstdint>

// NMT commands: byte 0 of a frame to kNmtId; byte 1 is the node-id, 0 for all.
enum class NmtCommand : std::uint8_t {
    Start = 0x01,
    Stop = 0x02,
    EnterPreOperational = 0x80,
    ResetNode = 0x81,
    ResetCommunication = 0x82,
};

// NMT states as the boot-up and heartbeat messages carry them.
enum class NmtState : std::uint8_t {
    Initialising = 0x00, // the boot-up message
    Stopped = 0x04,
    Operational = 0x05,
    PreOperational = 0x7F,
};

const char* NmtStateName(NmtState state);
