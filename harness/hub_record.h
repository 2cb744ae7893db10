// The stand-ins' record of vendor calls, as a caller reads it, and frames for
// the simulated bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/hub/simhub_scripts.h"

std::vector<SimCall> CallsOf(int lib);
std::vector<std::string> CallNamesOf(int lib);
std::vector<SimCall> CallsNamed(const char* entry);
// The first call of that entry at or after position `from` in the whole record.
bool FindCall(const char* entry, SimCall& out, std::uint32_t from = 0);
// The last call of that entry at or after position `from`.
bool FindLastCall(const char* entry, SimCall& out, std::uint32_t from = 0);

SimFrame MakeFrame(std::uint32_t identifier, std::vector<std::uint8_t> data);
SimFrame MakeFrameWithDlc(std::uint32_t identifier, std::uint8_t dlc, std::vector<std::uint8_t> data);
