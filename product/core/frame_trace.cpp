// FrameTrace: the board path's trace lines, three debugger-output writes each,
// while the monitor switch is on.
#include "core/frame_trace.h"

#include <windows.h>

#include <array>
#include <cstddef>

#include "core/driver_state.h"

namespace {

constexpr std::size_t kLineSize = 80; // terminator included

// Appends text to the line while it leaves room for the closing line feed and
// the terminator. False when it did not fit.
bool AppendKeepingRoom(std::array<char, kLineSize>& line, std::size_t& used, const char* text, int length)
{
    const std::size_t n = static_cast<std::size_t>(length);
    if (length < 0 || used + n + 2 > line.size()) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        line[used + i] = text[i];
    }
    used += n;
    return true;
}

// The line's buffers are here, apart from the switch's test, so that a send
// or a receive with the monitor off costs one comparison: the stack cookie
// of these arrays is only set up for a line that is written.
__attribute__((noinline)) void WriteTraceLine(const char* label, const std::uint8_t* bytes, std::uint32_t count)
{
    OutputDebugStringA("\t\t");
    OutputDebugStringA(label);

    std::array<char, kLineSize> line{};
    std::array<char, kLineSize> byteText{};
    std::size_t used = 0;
    const int stampLength = wsprintfA(byteText.data(), "(%u) ", static_cast<unsigned>(GetTickCount()));
    AppendKeepingRoom(line, used, byteText.data(), stampLength);
    for (std::uint32_t i = 0; i < count; ++i) {
        const int length = wsprintfA(byteText.data(), " %02X", static_cast<unsigned>(bytes[i]));
        if (!AppendKeepingRoom(line, used, byteText.data(), length)) {
            break;
        }
    }
    line[used] = '\n';
    line[used + 1] = '\0';
    OutputDebugStringA(line.data());
}

} // namespace

void FrameTrace(const char* label, const std::uint8_t* bytes, std::uint32_t count)
{
    if (driverState.monitorEnabled) {
        WriteTraceLine(label, bytes, count);
    }
}
