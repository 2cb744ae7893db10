// The in-process capture of this process's debugger output by a vectored
// exception handler.
#include "field/doctor/debug_output_capture.h"

#include <windows.h>

#include <array>
#include <cstddef>

namespace {

constexpr DWORD kDebugPrintException = 0x40010006;     // DBG_PRINTEXCEPTION_C

constexpr std::size_t kLineCapacity = 512;

struct Capture {
    DebugLineSink sink = nullptr;
    void* handler = nullptr;
    std::array<char, kLineCapacity> line{};
    std::size_t length = 0;
};

Capture capture;

void HandOver()
{
    if (capture.sink != nullptr) {
        capture.sink({capture.line.data(), capture.length});
    }
    capture.length = 0;
}

void Take(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] == '\n') {
            HandOver();
            continue;
        }
        if (capture.length == capture.line.size()) {
            HandOver(); // an overlong line is handed over in pieces
        }
        capture.line[capture.length++] = text[i];
    }
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode == kDebugPrintException && record->NumberParameters >= 2) {
        Take(reinterpret_cast<const char*>(record->ExceptionInformation[1]), record->ExceptionInformation[0]);
        return EXCEPTION_CONTINUE_SEARCH; // the line goes on to a debugger or the system's debugger output
    }
    // The wide form, left unhandled, is raised again in the narrow form above:
    // taken there, so that each line is taken once.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void StartDebugOutputCapture(DebugLineSink sink)
{
    capture.sink = sink;
    capture.length = 0;
    if (capture.handler == nullptr) {
        capture.handler = AddVectoredExceptionHandler(1, OnException);
    }
}

void FlushDebugOutputCapture()
{
    if (capture.length > 0) {
        HandOver();
    }
}

void StopDebugOutputCapture()
{
    FlushDebugOutputCapture();
    if (capture.handler != nullptr) {
        RemoveVectoredExceptionHandler(capture.handler);
        capture.handler = nullptr;
    }
    capture.sink = nullptr;
}
