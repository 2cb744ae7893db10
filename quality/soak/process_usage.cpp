#include "process_usage.h"

#include <windows.h>

#include <psapi.h>

#include <cstring>
#include <vector>

#include "soak_text.h"

namespace soak {
namespace {

// One entry of the system's handle table (information class 16), as wine
// fills it: the owner's process id in full.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ULONG access;
};
static_assert(sizeof(SystemHandleEntry) == 16, "the 32-bit layout of a handle table entry");

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr std::size_t kMaxHandleTableBytes = 64u * 1024u * 1024u;

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned);

// Wine's GetProcessHandleCount answers 0 for every process; its system handle
// table is kept by the wine server and is exact. Counted only then.
unsigned long HandlesInSystemTable()
{
    const auto query = reinterpret_cast<NtQuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return 0;
    }
    std::vector<std::uint8_t> buffer(256u * 1024u);
    ULONG returned = 0;
    LONG status = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &returned)) ==
               kInfoLengthMismatch &&
           buffer.size() < kMaxHandleTableBytes) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0 || buffer.size() < sizeof(ULONG)) {
        return 0;
    }
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const std::size_t fits = (buffer.size() - sizeof(ULONG)) / sizeof(SystemHandleEntry);
    const DWORD self = GetCurrentProcessId();
    unsigned long mine = 0;
    for (std::size_t i = 0; i < count && i < fits; ++i) {
        SystemHandleEntry entry{};
        std::memcpy(&entry, buffer.data() + sizeof(ULONG) + i * sizeof entry, sizeof entry);
        mine += entry.ownerPid == self ? 1 : 0;
    }
    return mine;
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
        usage.handles = HandlesInSystemTable();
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
