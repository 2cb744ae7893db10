// Captures this process's debugger output in-process. OutputDebugStringA
// raises the exception DBG_PRINTEXCEPTION_C; a vectored exception handler
// takes the text (ExceptionInformation[0] = length, [1] = text) and lets the
// exception go on, so that the line still reaches a debugger or the system's
// debugger output where a viewer such as kovrane-trace reads it. The pieces
// are joined and handed over line by line.
#pragma once

#include <string_view>

using DebugLineSink = void (*)(std::string_view line); // without the line feed

void StartDebugOutputCapture(DebugLineSink sink);
// Hands over a last piece that did not end in a line feed, then stops.
void StopDebugOutputCapture();
// Hands over a piece that did not end in a line feed yet.
void FlushDebugOutputCapture();
