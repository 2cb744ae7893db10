// FrameTrace: the driver's only diagnostic output. While the monitor switch is
// on, each call writes one line to the debugger output in three writes: two
// tabs, the label, then "(tick) " with " XX" per data byte and a line feed.
#pragma once

#include <cstdint>

inline constexpr char kTraceSendLabel[] = "CANOpen DSP302 Send    : ";
inline constexpr char kTraceWaitStartLabel[] = "CANOpen DSP302 Receive 1: ";
inline constexpr char kTraceWaitEndLabel[] = "CANOpen DSP302 Receive 2: ";
inline constexpr char kTraceReceiveLabel[] = "CANOpen DSP302 Receive : ";

// The bytes are not read when count is 0. A count that does not fit the line
// prints as many bytes as fit.
void FrameTrace(const char* label, const std::uint8_t* bytes, std::uint32_t count);
