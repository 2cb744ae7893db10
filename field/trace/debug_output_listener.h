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
    // Waits up to timeoutMs for one write; false when none came.
    bool Next(DWORD timeoutMs, DWORD& pid, std::string& text);

private:
    void Close();

    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE mapping_ = nullptr;
    const std::uint8_t* view_ = nullptr;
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
