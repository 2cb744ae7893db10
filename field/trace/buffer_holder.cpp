// Finding the processes that hold the shared debugger-output buffer, from each
// process's own handles.
#include "field/trace/buffer_holder.h"

#include <winternl.h>

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

constexpr ULONG kObjectNameInformation = 1;
constexpr ULONG kObjectTypeInformation = 2;

// The handles of another process are looked at one value after another:
// handle values are multiples of 4 and handed out lowest free first, so a
// process's table has ended once a long run of values is unused. The
// system-wide handle table is not read: the wine server crashes building it
// while some process is ending, and takes every process of the prefix down.
constexpr ULONG_PTR kHandleStep = 4;
constexpr ULONG_PTR kLastHandleValue = 0x40000; // 65536 handles
constexpr ULONG_PTR kUnusedRunEnd = 1024 * kHandleStep;

using QueryObjectFn = NTSTATUS(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// The object's name as the kernel gives it ("\Sessions\1\BaseNamedObjects\..."),
// cut to the buffer.
struct ObjectName {
    std::array<wchar_t, 260> text{};
    std::size_t length = 0;
    bool operator==(const ObjectName& other) const
    {
        return length == other.length && std::wmemcmp(text.data(), other.text.data(), length) == 0;
    }
};

bool NameOf(QueryObjectFn query, HANDLE handle, ObjectName& name)
{
    alignas(8) std::array<std::uint8_t, sizeof(UNICODE_STRING) + 520> info{};
    ULONG got = 0;
    if (query(handle, kObjectNameInformation, info.data(), static_cast<ULONG>(info.size()), &got) != 0) {
        return false;
    }
    UNICODE_STRING text{};
    std::memcpy(&text, info.data(), sizeof text);
    if (text.Buffer == nullptr) {
        return false;
    }
    name.length = std::min<std::size_t>(text.Length / sizeof(wchar_t), name.text.size());
    std::wmemcpy(name.text.data(), text.Buffer, name.length);
    return true;
}

// The type name of an object ("Event"), cut to the buffer. Only events are
// asked for their names: asking a pipe's name can wait on the pipe.
bool TypeOf(QueryObjectFn query, HANDLE handle, ObjectName& type)
{
    alignas(8) std::array<std::uint8_t, sizeof(UNICODE_STRING) + 512> info{};
    ULONG got = 0;
    if (query(handle, kObjectTypeInformation, info.data(), static_cast<ULONG>(info.size()), &got) != 0) {
        return false;
    }
    UNICODE_STRING text{};
    std::memcpy(&text, info.data(), sizeof text);
    if (text.Buffer == nullptr) {
        return false;
    }
    type.length = std::min<std::size_t>(text.Length / sizeof(wchar_t), type.text.size());
    std::wmemcpy(type.text.data(), text.Buffer, type.length);
    return true;
}

// Does the process have the object named `wanted` (of type `eventType`) open?
bool HoldsObject(QueryObjectFn query, HANDLE process, const ObjectName& eventType, const ObjectName& wanted)
{
    bool holds = false;
    ULONG_PTR lastUsed = 0;
    for (ULONG_PTR value = kHandleStep; !holds && value <= kLastHandleValue && value - lastUsed <= kUnusedRunEnd;
         value += kHandleStep) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, std::bit_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            continue;
        }
        lastUsed = value;
        ObjectName type;
        ObjectName name;
        holds = TypeOf(query, copy, type) && type == eventType && NameOf(query, copy, name) && name == wanted;
        CloseHandle(copy);
    }
    return holds;
}

} // namespace

BufferHolders FindBufferHolders(bool global)
{
    BufferHolders holders;
    const auto queryObject =
        std::bit_cast<QueryObjectFn>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject"));
    const HANDLE own = OpenEventA(SYNCHRONIZE, FALSE, global ? "Global\\DBWIN_DATA_READY" : "DBWIN_DATA_READY");
    if (queryObject == nullptr || own == nullptr) {
        if (own != nullptr) {
            CloseHandle(own);
        }
        return holders;
    }
    ObjectName wanted;
    ObjectName eventType;
    const bool known = NameOf(queryObject, own, wanted) && TypeOf(queryObject, own, eventType);
    CloseHandle(own);
    const HANDLE processes = known ? CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0) : INVALID_HANDLE_VALUE;
    if (processes == INVALID_HANDLE_VALUE) {
        return holders;
    }
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(processes, &entry); more && holders.count < holders.found.size();
         more = Process32Next(processes, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) {
            continue;
        }
        const HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        if (HoldsObject(queryObject, process, eventType, wanted)) {
            BufferHolder& holder = holders.found[holders.count++];
            holder.pid = entry.th32ProcessID;
            lstrcpynA(holder.exeName.data(), entry.szExeFile, static_cast<int>(holder.exeName.size()));
        }
        CloseHandle(process);
    }
    CloseHandle(processes);
    return holders;
}
