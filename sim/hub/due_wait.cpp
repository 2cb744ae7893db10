// A receive's wait for a frame that is due at a moment of the performance
// counter: whole milliseconds on the port's event, a precise sleep, a short spin.
#include "sim/hub/due_wait.h"

#include "sim/hub/wire_timing.h"

namespace simhub {
namespace {

constexpr uint64_t kMillisecondNs = 1000000;

// ntdll's relative sleep in 100 ns units, which wine serves without a
// round trip to its server and without rounding to the millisecond.
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);

DelayExecution PreciseSleep()
{
    static const DelayExecution delay = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr ? reinterpret_cast<DelayExecution>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")))
                                : nullptr;
    }();
    return delay;
}

} // namespace

DWORD EventWaitMs(uint64_t now, uint64_t due)
{
    if (due <= now + kPreciseNs) {
        return 1;
    }
    const uint64_t ms = (due - now - kPreciseNs) / kMillisecondNs + 1;
    return ms < INFINITE ? static_cast<DWORD>(ms) : INFINITE - 1;
}

void SleepUntil(uint64_t due)
{
    uint64_t now = NowNs();
    if (due > now + kSpinNs) {
        const DelayExecution delay = PreciseSleep();
        const uint64_t sleep = due - now - kSpinNs;
        if (delay != nullptr) {
            LARGE_INTEGER interval{};
            interval.QuadPart = -static_cast<LONGLONG>(sleep / 100); // negative: relative
            delay(FALSE, &interval);
        } else {
            Sleep(static_cast<DWORD>(sleep / kMillisecondNs));
        }
        now = NowNs();
    }
    // At most kSpinNs (and what the sleep left over): the processor is
    // offered to other threads at every look.
    while (now < due) {
        SwitchToThread();
        now = NowNs();
    }
}

} // namespace simhub
