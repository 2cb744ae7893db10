// The observers of message boxes and debugger output that the tests patch into
// the driver.
#include "harness/win32_observers.h"

#include <mutex>

namespace message_boxes {
namespace {
std::vector<MessageBoxCall> shown;
}

void Clear()
{
    shown.clear();
}

const std::vector<MessageBoxCall>& Shown()
{
    return shown;
}

int __stdcall MessageBoxA(HWND owner, const char* text, const char* caption, UINT style)
{
    shown.push_back({owner, text != nullptr ? text : "", caption != nullptr ? caption : "", style});
    return IDOK;
}

} // namespace message_boxes

namespace debug_output {
namespace {

constexpr DWORD kDebugPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C
std::mutex lock;
std::vector<std::string> writes;

LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != kDebugPrintException || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    std::string write(text, length);
    // The length given counts the terminator.
    if (!write.empty() && write.back() == '\0') {
        write.pop_back();
    }
    const std::lock_guard<std::mutex> guard(lock);
    writes.push_back(std::move(write));
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void Install()
{
    static PVOID handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
    (void)handler;
}

void Clear()
{
    const std::lock_guard<std::mutex> guard(lock);
    writes.clear();
}

const std::vector<std::string>& Writes()
{
    return writes;
}

std::string Text()
{
    const std::lock_guard<std::mutex> guard(lock);
    std::string all;
    for (const std::string& w : writes) {
        all += w;
    }
    return all;
}

} // namespace debug_output
