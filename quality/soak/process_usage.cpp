// The soak process's handle count and private memory, read one value at a time.
#include "quality/soak/process_usage.h"

#include <windows.h>

#include <psapi.h>

#include "quality/soak/soak_text.h"

namespace soak {
namespace {

// Wine's GetProcessHandleCount answers 0 for every process. The handles of
// this process are then counted by asking for the flags of each handle value:
// wine hands out the lowest free value, so the table has ended once a long run
// of values is unused. The system-wide handle table is not used: the wine
// server crashes building it while a process of the prefix is ending, and
// every process of the prefix goes down with it.
constexpr ULONG_PTR kHandleStep = 4;
constexpr ULONG_PTR kLastHandleValue = 0x40000; // 65536 handles
constexpr ULONG_PTR kUnusedRunEnd = 1024 * kHandleStep;

unsigned long HandlesByProbing()
{
    unsigned long count = 0;
    ULONG_PTR lastUsed = 0;
    for (ULONG_PTR value = kHandleStep; value <= kLastHandleValue && value - lastUsed <= kUnusedRunEnd;
         value += kHandleStep) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            lastUsed = value;
        }
    }
    return count;
}

} // namespace

ProcessUsage MeasureProcess()
{
    ProcessUsage usage;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
        usage.handles = handles;
    }
    if (usage.handles == 0) {
        usage.handles = HandlesByProbing();
    }
    // The commit charge of the process: PrivateUsage, which wine leaves at 0;
    // PagefileUsage is the same figure on Windows and the one wine fills.
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        usage.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    }
    return usage;
}

std::string UsageGrowth(const ProcessUsage& warm, const ProcessUsage& end)
{
    if (end.handles > warm.handles + kHandleSlack) {
        return Text("the process holds %lu handles after %lu at the end of the warm-up", end.handles, warm.handles);
    }
    if (end.privateBytes > warm.privateBytes + kPrivateSlack) {
        return Text("the process's private memory grew from %lu KiB after the warm-up to %lu KiB",
                    static_cast<unsigned long>(warm.privateBytes / 1024),
                    static_cast<unsigned long>(end.privateBytes / 1024));
    }
    return {};
}

std::string DescribeUsage(const ProcessUsage& usage)
{
    return Text("%lu handles, %lu KiB private", usage.handles, static_cast<unsigned long>(usage.privateBytes / 1024));
}

} // namespace soak
