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

// Growth from the warm-up to the end that is still noise: the soak's own
// heap settles within the warm-up, and what remains moves by whole pages of
// the heap and by the few handles that wine's own services open and close.
constexpr unsigned long kHandleSlack = 16;
constexpr std::size_t kPrivateSlack = 2u * 1024u * 1024u;

// Empty when the end is within the slack of the warm-up, else what grew.
std::string UsageGrowth(const ProcessUsage& warm, const ProcessUsage& end);
std::string DescribeUsage(const ProcessUsage& usage);

} // namespace soak
