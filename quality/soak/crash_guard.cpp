// A soak worker's crash and hang guard: what it leaves behind for the parent to
// report.
#include "quality/soak/crash_guard.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace crash_guard {
namespace {

// Turns a fault, an abort() or a stalled step into one text in the report file and then ends the
// process with kCrashed or kHung. Install comes first, because it opens the handle that
// WriteReport writes to; until then WriteReport does nothing. EnterStep, called as steps begin,
// feeds two atomics that the crash handlers and the watchdog thread read.
constexpr DWORD kHangSeconds = 60;

HANDLE report = INVALID_HANDLE_VALUE;
std::atomic<std::uint64_t> currentStep{0};
// Counts entries instead of comparing step numbers, so that entering the same number twice in a
// row still shows the watchdog progress.
std::atomic<std::uint64_t> stepsEntered{0};

const char* Describe(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "division by zero";
    default:
        return "exception";
    }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    // A call through null faults with the instruction address itself at null. A read or write
    // through a null pointer faults at the address of the instruction that made it, and so stays a
    // plain "crash".
    const bool nullCall = record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.ExceptionAddress == nullptr;
    char text[512];
    std::snprintf(text, sizeof text, "FAIL %llu %s\n%s 0x%08lX at address %p%s\n",
                  static_cast<unsigned long long>(currentStep.load()), nullCall ? "null-entry" : "crash",
                  Describe(record.ExceptionCode), static_cast<unsigned long>(record.ExceptionCode),
                  record.ExceptionAddress, nullCall ? " (a call through a null address)" : "");
    WriteReport(text);
    TerminateProcess(GetCurrentProcess(), kCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int)
{
    char text[160];
    std::snprintf(text, sizeof text, "FAIL %llu abort\nthe process called abort()\n",
                  static_cast<unsigned long long>(currentStep.load()));
    WriteReport(text);
    TerminateProcess(GetCurrentProcess(), kCrashed);
}

DWORD WINAPI Watchdog(void*)
{
    std::uint64_t last = stepsEntered.load();
    DWORD still = 0;
    for (;;) {
        Sleep(1000);
        const std::uint64_t now = stepsEntered.load();
        // Counts one-second samples in a row without a new step; a single entry puts it back to 0.
        // Time before the first step counts too.
        still = now == last ? still + 1 : 0;
        last = now;
        if (still >= kHangSeconds) {
            char text[160];
            std::snprintf(text, sizeof text, "FAIL %llu hang\nthe step did not end within %lu s\n",
                          static_cast<unsigned long long>(currentStep.load()), static_cast<unsigned long>(kHangSeconds));
            WriteReport(text);
            TerminateProcess(GetCurrentProcess(), kHung);
        }
    }
}

} // namespace

bool Install(const char* reportPath)
{
    report = CreateFileA(reportPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (report == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&OnCrash);
    std::signal(SIGABRT, &OnAbort);
    const HANDLE thread = CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
    return true;
}

void EnterStep(std::uint64_t number)
{
    // The number is stored before the count, so a watchdog that sees the new count can't name the
    // step before it.
    currentStep.store(number);
    stepsEntered.fetch_add(1);
}

void WriteReport(const char* text)
{
    if (report == INVALID_HANDLE_VALUE) {
        return;
    }
    // Rewinding and cutting the file first keeps the tail of a longer earlier report from showing
    // after a shorter one.
    SetFilePointer(report, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(report);
    DWORD written = 0;
    WriteFile(report, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    FlushFileBuffers(report);
}

} // namespace crash_guard
