// The tools' error line on standard error, after standard output is flushed.
#include "toolkit/tool_error.h"

#include <cstdarg>
#include <cstdio>

void ToolError(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
