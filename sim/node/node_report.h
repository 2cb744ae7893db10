// The node's report: one line per event on standard output, each led by the
// node-id of the device it is about, flushed at once (tests read it). Quiet
// (--quiet) keeps only what is asked for (status) and warnings: under load
// each line costs more than the frame it reports.
#pragma once

#include <cstdint>

void SetReportQuiet(bool quiet);
__attribute__((format(gnu_printf, 2, 3))) void Report(std::uint8_t nodeId, const char* format, ...);
// Printed even when quiet.
__attribute__((format(gnu_printf, 2, 3))) void ReportAlways(std::uint8_t nodeId, const char* format, ...);
