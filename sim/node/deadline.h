// The time a device's timer is next due, in milliseconds of the node's clock;
// kNoDeadline when nothing is due.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};
