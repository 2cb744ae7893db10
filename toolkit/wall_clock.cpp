// Wall-clock time in microseconds since 1970.
#include "toolkit/wall_clock.h"

#include <windows.h>

#include <bit>

namespace {

using PreciseTimeFn = void(WINAPI*)(FILETIME*);

// Not in every Windows version: the plain system time is the fallback.
PreciseTimeFn PreciseTime()
{
    static const PreciseTimeFn precise = std::bit_cast<PreciseTimeFn>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime"));
    return precise;
}

} // namespace

std::uint64_t UnixMicroseconds()
{
    FILETIME now{};
    if (const PreciseTimeFn precise = PreciseTime(); precise != nullptr) {
        precise(&now);
    } else {
        GetSystemTimeAsFileTime(&now);
    }
    constexpr std::uint64_t kEpochDifference = 116444736000000000ULL; // 1601 to 1970 in 100 ns units
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
    return (ticks - kEpochDifference) / 10;
}
