#include "sim/node/node_report.h"

#include <cstdarg>
#include <cstdio>

void Report(std::uint8_t nodeId, const char* format, ...)
{
    std::printf("node %u: ", static_cast<unsigned>(nodeId));
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}
