// What the driver shows and writes through Windows, as the tests see it:
// message boxes (intercepted, never shown) and debugger output (caught by a
// vectored exception handler, each write separately).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

namespace message_boxes {
void Clear();
const std::vector<MessageBoxCall>& Shown();
int __stdcall MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);
} // namespace message_boxes

namespace debug_output {
// Installs the handler once per process; later calls do nothing.
void Install();
void Clear();
// Every OutputDebugStringA write since Clear, in order.
const std::vector<std::string>& Writes();
// All writes joined, as a debugger viewer shows them.
std::string Text();
} // namespace debug_output
