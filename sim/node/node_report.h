// The node's report: one line per event on standard output, each led by the
// node-id of the device it is about, flushed at once (tests read it).
#pragma once

#include <cstdint>

__attribute__((format(gnu_printf, 2, 3))) void Report(std::uint8_t nodeId, const char* format, ...);
