// The listener of the shared debugger output: its buffer, its two events, one
// write at a time.
#include "field/trace/debug_output_listener.h"

#include <tlhelp32.h>

#include <cstring>

namespace {

// The writer's process id takes the first 4 bytes, which leaves at most 4092 for its text.
constexpr DWORD kBufferSize = 4096;

struct Names {
    const char* bufferReady;
    const char* dataReady;
    const char* buffer;
};

constexpr Names kLocalNames{"DBWIN_BUFFER_READY", "DBWIN_DATA_READY", "DBWIN_BUFFER"};
constexpr Names kGlobalNames{"Global\\DBWIN_BUFFER_READY", "Global\\DBWIN_DATA_READY", "Global\\DBWIN_BUFFER"};

// Compares module names without regard to case. A process whose modules cannot be listed, because
// it has ended or may not be read, counts as one without the driver.
bool HasDriverLoaded(DWORD pid)
{
    const HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (modules == INVALID_HANDLE_VALUE) {
        return false;
    }
    MODULEENTRY32 module{};
    // Module32First fails unless dwSize is set beforehand.
    module.dwSize = sizeof module;
    bool found = false;
    for (BOOL more = Module32First(modules, &module); more && !found; more = Module32Next(modules, &module)) {
        found = lstrcmpiA(module.szModule, "KOVRANE.dll") == 0;
    }
    CloseHandle(modules);
    return found;
}

} // namespace

DebugOutputListener::~DebugOutputListener() { Close(); }

// Each member goes back to null, so a second call does nothing and Start can begin anew on the
// same object. A null view_ also makes Next return false at once.
void DebugOutputListener::Close()
{
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
    }
    for (HANDLE* handle : {&mapping_, &dataReady_, &bufferReady_}) {
        if (*handle != nullptr) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

ListenStart DebugOutputListener::Start(bool global)
{
    Close();
    const Names& names = global ? kGlobalNames : kLocalNames;
    // Auto-reset, so each SetEvent lets one writer in, and not signalled at first, so none is let
    // in before the view exists.
    bufferReady_ = CreateEventA(nullptr, FALSE, FALSE, names.bufferReady);
    if (bufferReady_ == nullptr) {
        return ListenStart::Denied;
    }
    // CreateEventA also succeeds when it merely opens an existing event, and only the last error
    // tells the two apart, so it is read before any other call can change it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Close();
        return ListenStart::Held;
    }
    dataReady_ = CreateEventA(nullptr, FALSE, FALSE, names.dataReady);
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, names.buffer);
    if (dataReady_ == nullptr || mapping_ == nullptr) {
        Close();
        return ListenStart::Denied;
    }
    view_ = static_cast<const std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize));
    if (view_ == nullptr) {
        Close();
        return ListenStart::Denied;
    }
    SetEvent(bufferReady_);
    return ListenStart::Listening;
}

bool DebugOutputListener::Next(DWORD timeoutMs, DWORD& pid, std::string& text)
{
    if (view_ == nullptr) {
        return false;
    }
    if (WaitForSingleObject(dataReady_, timeoutMs) != WAIT_OBJECT_0) {
        RearmAfterTimeout();
        return false;
    }
    takenSince_ = 0;
    std::memcpy(&pid, view_, sizeof pid);
    const char* start = reinterpret_cast<const char*>(view_ + sizeof pid);
    // The length is bounded because the text may lack a terminating zero. The copy has to be
    // complete before the event below is set, as the next writer overwrites the buffer.
    text.assign(start, strnlen(start, kBufferSize - sizeof pid));
    SetEvent(bufferReady_); // the next writer may go on
    return true;
}

// The buffer-ready event is auto-reset: a writer takes it when it begins to
// write. After a wait without data, it is either still free (taken here and
// set again at once) or held by a writer; one that holds it past the limit
// will not finish.
void DebugOutputListener::RearmAfterTimeout()
{
    if (WaitForSingleObject(bufferReady_, 0) == WAIT_OBJECT_0) {
        SetEvent(bufferReady_);
        takenSince_ = 0;
        return;
    }
    const ULONGLONG now = GetTickCount64();
    // The first timeout that finds the buffer taken only notes the tick. With waits of 50 ms, one
    // noted at tick 1000 is still left alone at 1150 and is offered again at the first timeout
    // from 1200 on.
    if (takenSince_ == 0) {
        takenSince_ = now;
    } else if (now - takenSince_ >= kHandoverLimitMs) {
        SetEvent(bufferReady_);
        takenSince_ = 0;
        ++rearmed_;
    }
}

void ForEachDebuggedDriverHost(void (*found)(DWORD pid, const char* exeName, void* context), void* context)
{
    const HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(processes, &process); more; more = Process32Next(processes, &process)) {
        if (process.th32ProcessID == GetCurrentProcessId() || !HasDriverLoaded(process.th32ProcessID)) {
            continue;
        }
        const HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process.th32ProcessID);
        if (handle == nullptr) {
            continue;
        }
        BOOL debugged = FALSE;
        // The return value tells only whether the query worked; the answer itself is in debugged.
        if (CheckRemoteDebuggerPresent(handle, &debugged) && debugged) {
            // The name lies in the snapshot entry, which the next Process32Next overwrites, so a
            // callback that keeps it must copy it.
            found(process.th32ProcessID, process.szExeFile, context);
        }
        CloseHandle(handle);
    }
    CloseHandle(processes);
}
