// The frames that the benchmark and its sender process exchange on the
// simulated bus. The timed frame carries the sequence number of the ready
// frame it answers in byte 0 and the sender's performance counter, low 56
// bits, in bytes 1 to 7.
#pragma once

#include <cstdint>

constexpr std::uint32_t kSenderHelloId = 0x7E1; // the sender's port is attached
constexpr std::uint32_t kReadyId = 0x7E2;       // the receiver is about to wait
constexpr std::uint32_t kTimedId = 0x181;       // the frame whose latency is measured
constexpr std::uint32_t kDoneId = 0x7E3;        // the sender may end

constexpr std::uint64_t kStampMask = (std::uint64_t{1} << 56) - 1;

inline void WriteStamp(std::uint8_t (&data)[8], std::uint8_t sequence, std::uint64_t stamp)
{
    data[0] = sequence;
    for (int i = 0; i < 7; ++i) {
        data[1 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    }
}

inline std::uint64_t ReadStamp(const std::uint8_t* data)
{
    std::uint64_t stamp = 0;
    for (int i = 0; i < 7; ++i) {
        stamp |= static_cast<std::uint64_t>(data[1 + i]) << (8 * i);
    }
    return stamp;
}
