// The tools' stop request: the console's control handler, and a watcher of
// standard input.
#include "toolkit/stop_request.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<const char*> stopReason{""};
HANDLE completedEvent = nullptr;

constexpr DWORD kCloseWaitMs = 3000;

BOOL WINAPI ConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestStop("interrupted");
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this handler returns: let the main loop finish first.
        RequestStop("console closed");
        if (completedEvent != nullptr) {
            WaitForSingleObject(completedEvent, kCloseWaitMs);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

void HandleInputLine(std::string_view line)
{
    line = Trimmed(line);
    if (line.empty()) {
        return;
    }
    if (line == "quit" || line == "exit") {
        RequestStop("quit command");
        return;
    }
    std::fprintf(stderr, "unknown command '%.*s' (\"quit\" stops)\n", static_cast<int>(line.size()), line.data());
}

DWORD WINAPI WatchInput(void* /*unused*/)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::array<char, 256> line{};
    std::size_t length = 0;
    bool overlong = false;
    std::array<char, 128> chunk{};
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) {
            RequestStop("end of input");
            return 0;
        }
        for (DWORD i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                if (!overlong) {
                    HandleInputLine({line.data(), length});
                }
                length = 0;
                overlong = false;
            } else if (length < line.size()) {
                line[length++] = c;
            } else {
                overlong = true; // no command is that long: drop the whole line
            }
        }
    }
}

} // namespace

void InstallStopRequest(bool watchInput)
{
    completedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
    if (watchInput) {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) {
            return; // no standard input at all: nothing to watch
        }
        const HANDLE thread = CreateThread(nullptr, 0, WatchInput, nullptr, 0, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
        }
    }
}

void RequestStop(const char* reason)
{
    bool expected = false;
    if (stopRequested.compare_exchange_strong(expected, true)) {
        stopReason.store(reason);
    }
}

bool StopRequested() { return stopRequested.load(); }

const char* StopReason() { return stopReason.load(); }

void StopCompleted()
{
    if (completedEvent != nullptr) {
        SetEvent(completedEvent);
    }
}
