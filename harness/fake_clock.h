// The tick count that KOVRANE.dll sees while a test runs: scripted values
// first, then a clock that moves on by a fixed step at every read.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace fake_clock {

void Reset(std::uint32_t start = 1000, std::uint32_t step = 1);
// Values returned by the next reads, in order; afterwards the clock goes on
// from the last of them by the step.
void Script(std::initializer_list<std::uint32_t> values);
void SetStep(std::uint32_t step);
std::uint32_t Reads();
std::uint32_t Now();

// Installed in place of GetTickCount.
unsigned long __stdcall GetTickCount();

} // namespace fake_clock
