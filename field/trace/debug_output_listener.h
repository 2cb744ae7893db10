// A viewer of the system's shared debugger output: the buffer "DBWIN_BUFFER"
// (4096 bytes: the writer's process id, then its text) and the two events
// "DBWIN_BUFFER_READY" and "DBWIN_DATA_READY" with which OutputDebugStringA
// of every process in the session hands its text over while no debugger is
// attached to it. With the "Global\" names it hears services (session 0),
// which takes administrator rights.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

enum class ListenStart {
    Listening,
    Held,   // another viewer holds the buffer
    Denied, // the objects cannot be made (the global ones without administrator rights)
};

class DebugOutputListener {
public:
    DebugOutputListener() = default;
    DebugOutputListener(const DebugOutputListener&) = delete;
    DebugOutputListener& operator=(const DebugOutputListener&) = delete;
    ~DebugOutputListener();

    ListenStart Start(bool global);
    // Waits up to timeoutMs for one write; false when none came. A writer
    // that took the buffer and has not handed its text over within
    // kHandoverLimitMs is taken for dead (a process ended in the middle of
    // the handover): the buffer is offered again, so the next writer neither
    // waits for its full timeout nor stalls the capture.
    bool Next(DWORD timeoutMs, DWORD& pid, std::string& text);

    // Times the buffer was offered again after a writer that never finished.
    std::uint32_t Rearmed() const { return rearmed_; }

    static constexpr ULONGLONG kHandoverLimitMs = 200;

private:
    void Close();
    void RearmAfterTimeout();

    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE mapping_ = nullptr;
    const std::uint8_t* view_ = nullptr;
    ULONGLONG takenSince_ = 0; // when the buffer was first seen taken without data, 0 while not
    std::uint32_t rearmed_ = 0;
};

// The processes that have KOVRANE.dll loaded and a debugger attached: their
// trace goes to that debugger and never reaches the shared buffer. Calls
// found(pid, exe name) for each.
void ForEachDebuggedDriverHost(void (*found)(DWORD pid, const char* exeName, void* context), void* context);

template <typename Found>
void FindDebuggedDriverHosts(Found found)
{
    ForEachDebuggedDriverHost(
        [](DWORD pid, const char* exeName, void* context) { (*static_cast<Found*>(context))(pid, exeName); },
        &found);
}
