// Wall-clock time as the CAN tools print it: microseconds since 1970, as
// precise as the system gives it.
#pragma once

#include <cstdint>

std::uint64_t UnixMicroseconds();
