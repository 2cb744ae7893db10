// The two clocks of the benchmark: the performance counter for wall time, and
// the processor time (user plus kernel) of the calling thread.
#pragma once

#include <windows.h>

#include <cstdint>

inline std::int64_t CounterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline double CounterSeconds(std::int64_t ticks)
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(ticks) / frequency;
}

// User plus kernel time of the calling thread, in seconds.
inline double ThreadProcessorSeconds()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        return 0.0;
    }
    const auto hundredNs = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(hundredNs(kernel) + hundredNs(user)) * 1e-7;
}
