#include "field/trace/buffer_holder.h"

#include <winternl.h>

#include <tlhelp32.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// One entry of the handle table as NtQuerySystemInformation gives it for
// SystemHandleInformation (16).
struct HandleEntry {
    ULONG pid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
static_assert(sizeof(HandleEntry) == 16, "a handle entry of a 32-bit process");

constexpr ULONG kSystemHandleInformation = 16;
constexpr ULONG kObjectNameInformation = 1;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr ULONG kLargestTable = 64u << 20;

using QuerySystemFn = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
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

void ExeNameOf(DWORD pid, std::array<char, MAX_PATH>& exeName)
{
    const HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(processes, &process); more; more = Process32Next(processes, &process)) {
        if (process.th32ProcessID == pid) {
            lstrcpynA(exeName.data(), process.szExeFile, static_cast<int>(exeName.size()));
            break;
        }
    }
    CloseHandle(processes);
}

} // namespace

BufferHolders FindBufferHolders(bool global)
{
    BufferHolders holders;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto querySystem = std::bit_cast<QuerySystemFn>(GetProcAddress(ntdll, "NtQuerySystemInformation"));
    const auto queryObject = std::bit_cast<QueryObjectFn>(GetProcAddress(ntdll, "NtQueryObject"));
    const HANDLE own = OpenEventA(SYNCHRONIZE, FALSE, global ? "Global\\DBWIN_DATA_READY" : "DBWIN_DATA_READY");
    if (querySystem == nullptr || queryObject == nullptr || own == nullptr) {
        if (own != nullptr) {
            CloseHandle(own);
        }
        return holders;
    }
    ObjectName wanted;
    // The table is read once, when the buffer is found held; it grows while
    // it is read, so the size is asked for again until it fits.
    std::unique_ptr<std::uint8_t[]> table;
    ULONG size = 1u << 16;
    NTSTATUS status = kInfoLengthMismatch;
    for (;;) {
        table = std::make_unique<std::uint8_t[]>(size);
        ULONG needed = 0;
        status = querySystem(kSystemHandleInformation, table.get(), size, &needed);
        if (status != kInfoLengthMismatch || size >= kLargestTable) {
            break;
        }
        size = std::min(kLargestTable, std::max(size * 2, needed + 4096));
    }
    if (status != 0 || !NameOf(queryObject, own, wanted)) {
        CloseHandle(own);
        return holders;
    }
    ULONG entries = 0;
    std::memcpy(&entries, table.get(), sizeof entries);
    const std::size_t room = (size - sizeof(ULONG)) / sizeof(HandleEntry);
    entries = static_cast<ULONG>(std::min<std::size_t>(entries, room));
    const DWORD self = GetCurrentProcessId();
    BYTE eventType = 0;
    std::array<HandleEntry, 1> entry{};
    for (ULONG i = 0; i < entries; ++i) {
        std::memcpy(entry.data(), table.get() + sizeof(ULONG) + i * sizeof(HandleEntry), sizeof(HandleEntry));
        if (entry[0].pid == self && entry[0].handle == static_cast<USHORT>(std::bit_cast<std::uintptr_t>(own))) {
            eventType = entry[0].objectType;
        }
    }
    for (ULONG i = 0; i < entries && holders.count < holders.found.size(); ++i) {
        std::memcpy(entry.data(), table.get() + sizeof(ULONG) + i * sizeof(HandleEntry), sizeof(HandleEntry));
        const HandleEntry& e = entry[0];
        bool known = false;
        for (std::size_t k = 0; k < holders.count; ++k) {
            known = known || holders.found[k].pid == e.pid;
        }
        if (e.pid == self || e.objectType != eventType || known) {
            continue;
        }
        const HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, e.pid);
        if (process == nullptr) {
            continue;
        }
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, std::bit_cast<HANDLE>(static_cast<std::uintptr_t>(e.handle)), GetCurrentProcess(),
                            &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            ObjectName name;
            if (NameOf(queryObject, copy, name) && name == wanted) {
                BufferHolder& holder = holders.found[holders.count++];
                holder.pid = e.pid;
                ExeNameOf(e.pid, holder.exeName);
            }
            CloseHandle(copy);
        }
        CloseHandle(process);
    }
    CloseHandle(own);
    return holders;
}
