// Messages of the soak tool: printf-style text, cut to one bounded line.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace soak {

inline std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Text(const char* format, ...)
{
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace soak
