// Which process holds the shared debugger-output buffer when kovrane-trace
// cannot take it: the processes (other than this one) that have the event
// "DBWIN_DATA_READY" of the same namespace open. A viewer keeps it open for
// as long as it runs; a writer opens it only for the moment of a write.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

struct BufferHolder {
    DWORD pid = 0;
    std::array<char, MAX_PATH> exeName{};
};

struct BufferHolders {
    static constexpr std::size_t kMax = 4;
    std::array<BufferHolder, kMax> found{};
    std::size_t count = 0;
};

// Looks the holders up in the handles of each process that this one may
// read; none found when the event's own name cannot be read.
BufferHolders FindBufferHolders(bool global);
