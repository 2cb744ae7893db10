// kovrane-buslog --replay: plays a "candump -l" log onto the simulated bus
// through a port of its own, with the gaps recorded between its frames. The
// log is read once, at the start, into the frames to play; the passes of
// --loop play them from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/tool_options.h"

// A frame passes when (id & mask) == (filter id & mask), as in python-can's
// and SocketCAN's filters.
struct IdFilter {
    std::uint32_t id = 0;
    std::uint32_t mask = 0;
};

struct ReplayOptions {
    const char* file = nullptr;
    std::uint32_t speedPerMille = 1000; // 2000: twice as fast; 0: no gaps at all
    std::uint32_t passes = 1;           // 0: over and over until stopped
    static constexpr std::size_t kMaxFilters = 16;
    std::array<IdFilter, kMaxFilters> filters{};
    std::size_t filterCount = 0; // none: every frame
    bool strict = false;
    std::uint32_t rateKbit = 0;
    const char* busName = nullptr;
    const StopOptions* stop = nullptr; // --count counts frames played
};

// The most frames that one replay holds (24 bytes each).
inline constexpr std::size_t kMaxReplayFrames = 8u * 1024 * 1024;

// The exit status: 0 played, 1 the file, the bus or a strict check failed.
int RunReplay(const ReplayOptions& options);
