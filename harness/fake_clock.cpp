// The fake tick count patched into KOVRANE.dll: scripted values, then a fixed
// step per read.
#include "harness/fake_clock.h"

#include <array>
#include <cstddef>

namespace fake_clock {
namespace {

std::uint32_t now = 1000;
std::uint32_t step = 1;
std::uint32_t reads = 0;
bool started = false;
std::array<std::uint32_t, 64> scripted{};
std::size_t scriptedCount = 0;
std::size_t scriptedNext = 0;

} // namespace

void Reset(std::uint32_t start, std::uint32_t stepMs)
{
    now = start;
    step = stepMs;
    reads = 0;
    started = false;
    scriptedCount = 0;
    scriptedNext = 0;
}

void Script(std::initializer_list<std::uint32_t> values)
{
    scriptedCount = 0;
    scriptedNext = 0;
    for (std::uint32_t v : values) {
        if (scriptedCount < scripted.size()) {
            scripted[scriptedCount++] = v;
        }
    }
}

void SetStep(std::uint32_t stepMs)
{
    step = stepMs;
}

std::uint32_t Reads()
{
    return reads;
}

std::uint32_t Now()
{
    return now;
}

unsigned long __stdcall GetTickCount()
{
    ++reads;
    if (scriptedNext < scriptedCount) {
        now = scripted[scriptedNext++];
        started = true;
        return now;
    }
    if (started) {
        now += step;
    }
    started = true;
    return now;
}

} // namespace fake_clock
