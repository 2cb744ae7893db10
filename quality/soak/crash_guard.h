// What a soak worker leaves behind when it cannot go on: a crash (a vendor
// call through a null address among them) or a step that never ends is
// written to the report file with the step's number, and the process ends.
#pragma once

#include <cstdint>

namespace crash_guard {

// Exit codes of a worker.
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kCrashed = 3;
constexpr int kHung = 4;

// Opens the report file and installs the crash filter and the watchdog.
bool Install(const char* reportPath);
// The step now running, for the crash and hang reports.
void EnterStep(std::uint64_t number);
// Replaces the report's contents.
void WriteReport(const char* text);

} // namespace crash_guard
