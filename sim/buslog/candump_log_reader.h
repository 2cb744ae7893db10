// One line of a "candump -l" log as the bus logger reads it back for a
// replay: "(1436509052.249713) can0 123#112233", optionally followed by a
// direction ("T" or "R", as kovrane-trace writes it). Identifiers of 3
// hexadecimal digits are standard, of 8 extended; a data length code above 8
// follows the 8 bytes as "_" and one digit. Remote and CAN FD frames are
// refused: the simulated bus carries neither.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/can_frame.h"

enum class LogLineKind { Frame, Blank, Broken };

struct LogRecord {
    std::uint64_t micros = 0; // the recorded time, microseconds since 1970
    CanFrame frame{};
};

// reason: for a broken line, what is wrong with it.
LogLineKind ParseCandumpLine(std::string_view text, LogRecord& record, const char*& reason);
