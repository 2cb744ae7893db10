// Why kovrane-trace saw no trace line of the driver. With "CANMonitor" on (as
// the driver reads it) and every process that has KOVRANE.dll loaded on the
// channel path (vcinpl.dll loaded beside it: the driver frees the channel
// library when it goes on to the board path), that is the one reason, said
// alone; otherwise the general list of reasons.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct DriverHost {
    DWORD pid = 0;
    std::string exeName;
    bool channelPath = false; // vcinpl.dll is loaded in it
};

struct SilenceFacts {
    bool monitorOn = false;        // "CANMonitor" is not 0, as the driver reads it
    std::vector<DriverHost> hosts; // the processes that have KOVRANE.dll loaded
    bool global = false;           // --global
    std::uint32_t pid = 0;         // --pid, or 0
};

// The processes of this session that have KOVRANE.dll loaded (this one too).
std::vector<DriverHost> FindDriverHosts();
SilenceFacts GatherSilenceFacts(bool global, std::uint32_t pid);

// The text for standard error, one or more lines, each ending in a line feed.
std::string ExplainSilence(const SilenceFacts& facts);
