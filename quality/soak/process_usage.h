// What the soak process holds of the system: its handle count and its private
// memory. A run compares the figures after its warm-up with those at its end,
// so that a driver or a vendor library that keeps a handle or a block of
// memory per call is found even when no single step shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace soak {

struct ProcessUsage {
    unsigned long handles = 0;
    std::size_t privateBytes = 0;
};

ProcessUsage MeasureProcess();

// Growth from the warm-up to the end that is still noise. Every library and
// the bus port are loaded or opened within the warm-up, so the handle count
// then stays put (measured: no change from the warm-up to the end in runs of
// 20,000 to 1,000,000 calls); a few handles of wine's own may come and go.
// Private memory moves by whole heap segments of 64 KiB, up and down
// (measured: at most +256 KiB in the short run of the test command, within
// +-64 KiB in longer runs). 1 MiB is four times that; a leak of one handle
// per CANOpen, or of 16 bytes per CANOpen over a million calls (some 90,000
// opens), goes beyond it.
constexpr unsigned long kHandleSlack = 8;
constexpr std::size_t kPrivateSlack = 1024u * 1024u;

// Empty when the end is within the slack of the warm-up, else what grew.
std::string UsageGrowth(const ProcessUsage& warm, const ProcessUsage& end);
std::string DescribeUsage(const ProcessUsage& usage);

} // namespace soak
