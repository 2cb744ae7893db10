// How a receive of the bus waits for a frame that is due at a known moment of
// the performance counter (wire timing, error frames at a rate). Waits on
// objects end on whole milliseconds under wine (a 200 us wait on an event
// takes 1.1 ms), a sleep without an object is precise to about 60 us, and
// waitable timers, high-resolution or not, end on the millisecond as well.
// So a receive waits on its port's event while the moment is more than
// kPreciseNs away, sleeps for the rest but kSpinNs, and spins, yielding the
// processor, for at most that last part.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace simhub {

constexpr uint64_t kPreciseNs = 1500000; // closer than this, no more waits on the event
constexpr uint64_t kSpinNs = 60000;      // the last part, spun

// Milliseconds of a wait on the port's event (woken early by a frame) after
// which `due` is at most about kPreciseNs away; at least 1.
DWORD EventWaitMs(uint64_t now, uint64_t due);
// Returns at `due` (NowNs's clock): a precise sleep for all but the last
// kSpinNs, then a spin that yields the processor. At once for a moment past.
void SleepUntil(uint64_t due);

} // namespace simhub
