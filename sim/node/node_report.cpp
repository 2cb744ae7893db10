// The node's report lines on standard output, and what --quiet keeps.
#include "sim/node/node_report.h"

#include <cstdarg>
#include <cstdio>

namespace {

bool quietReport = false;

// Takes a va_list so that both variadic functions share it; each caller pairs va_start and va_end
// around the call.
void Print(std::uint8_t nodeId, const char* format, va_list args)
{
    std::printf("node %u: ", static_cast<unsigned>(nodeId));
    std::vprintf(format, args);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

void SetReportQuiet(bool quiet) { quietReport = quiet; }

void Report(std::uint8_t nodeId, const char* format, ...)
{
    // Leaves before va_start, so a suppressed line costs no formatting and there is no va_end to
    // owe.
    if (quietReport) {
        return;
    }
    va_list args;
    va_start(args, format);
    Print(nodeId, format, args);
    va_end(args);
}

void ReportAlways(std::uint8_t nodeId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Print(nodeId, format, args);
    va_end(args);
}
