// Text forms of a CAN frame:
//  - the screen form of the candump tool: "can0  123   [3]  11 22 33", with
//    an optional direction column ("can0  TX  123   [3]  11 22 33");
//  - one line of a candump log file: "(1436509052.249713) can0 123#112233".
// Standard identifiers print with 3 hexadecimal digits, extended ones with 8;
// data bytes in upper case.
#pragma once

#include <cstdint>

#include "toolkit/can_frame.h"
#include "toolkit/line_text.h"

// direction: nullptr for none, else a short tag such as "TX" or "RX".
void FormatFrameLine(LineText& line, const CanFrame& frame, const char* interfaceName, const char* direction);

// A data length code above 8 is written behind the 8 data bytes as "_" and one
// hexadecimal digit, as the candump tool writes it.
void FormatLogLine(LineText& line, const CanFrame& frame, std::uint64_t seconds, std::uint32_t microseconds,
                   const char* interfaceName);
