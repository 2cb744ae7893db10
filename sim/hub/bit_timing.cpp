// Bit rate of an SJA1000-type CAN controller from its bus timing registers.
#include "sim/hub/hub_internal.h"

namespace simhub {
namespace {

constexpr uint32_t kClockKhz = 16000;

// bt0: bits 0-5 prescaler less one; bt1: bits 0-3 time segment 1 less one,
// bits 4-6 time segment 2 less one. A bit has the synchronisation quantum and
// both segments; one quantum is two clock periods times the prescaler.
constexpr uint32_t RateFromTiming(uint8_t bt0, uint8_t bt1)
{
    const uint32_t prescaler = (bt0 & 0x3Fu) + 1u;
    const uint32_t segment1 = (bt1 & 0x0Fu) + 1u;
    const uint32_t segment2 = ((bt1 >> 4) & 0x07u) + 1u;
    const uint32_t clocksPerBit = 2u * prescaler * (1u + segment1 + segment2);
    return (kClockKhz + clocksPerBit / 2u) / clocksPerBit;
}

static_assert(RateFromTiming(0x31, 0x1C) == 10);
static_assert(RateFromTiming(0x03, 0x1C) == 125);
static_assert(RateFromTiming(0x00, 0x1C) == 500);
static_assert(RateFromTiming(0x00, 0x16) == 800);
static_assert(RateFromTiming(0x00, 0x14) == 1000);
static_assert(RateFromTiming(0x67, 0x2F) == 10);
static_assert(RateFromTiming(0x43, 0x2F) == 100);

} // namespace
} // namespace simhub

SIMHUB_API uint32_t simhub_rate_from_timing(uint8_t bt0, uint8_t bt1)
{
    return simhub::RateFromTiming(bt0, bt1);
}
