// Text forms of a CAN frame, printed and parsed in one place:
//  - the screen form of the candump tool: "can0  123   [3]  11 22 33", with
//    an optional direction column ("can0  TX  123   [3]  11 22 33");
//  - the ID#DATA form of the cansend tool: "123#112233" (bytes may be
//    separated by dots: "123#11.22.33");
//  - one line of a candump log file: "(1436509052.249713) can0 123#112233",
//    optionally followed by a direction ("T" or "R", as kovrane-trace writes
//    it).
// Standard identifiers print with 3 hexadecimal digits, extended ones with 8;
// data bytes in upper case. A data length code above 8 follows the 8 data
// bytes as "_" and one hexadecimal digit. Remote and CAN FD frames are
// refused: neither the driver nor the simulated bus carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/can_frame.h"
#include "toolkit/line_buffer.h"

// The interface name that a tool writes into a log line: what a network
// interface's name holds (IFNAMSIZ - 1 characters), and never a blank, which
// would end the line's word. Reading takes any word there.
inline constexpr std::size_t kMaxLogInterfaceName = 15;
inline constexpr char kLogInterfaceRule[] = "1 to 15 characters, each a letter, a digit, '-', '_' or '.'";
bool IsLogInterfaceName(std::string_view name);

// direction: nullptr for none, else a short tag such as "TX" or "RX".
void FormatFrameLine(LineBuffer& line, const CanFrame& frame, const char* interfaceName, const char* direction);

void FormatLogLine(LineBuffer& line, const CanFrame& frame, std::uint64_t seconds, std::uint32_t microseconds,
                   const char* interfaceName);

// How the identifier of the ID#DATA form may be written.
enum class FrameIdForm {
    Typed,   // as a user types it: any number of hexadecimal digits, "0x" allowed
    Logged,  // as candump logs it: 3 digits (standard) or 8 (extended)
};

enum class FrameTextFault {
    None,
    NoHash,        // no '#' between identifier and data
    IdNotHex,      // the identifier is not a hexadecimal number
    IdWidth,       // FrameIdForm::Logged: neither 3 nor 8 digits
    IdOutOfRange,  // above 1FFFFFFF, or 3 logged digits above 7FF
    IdTooLong,     // FrameIdForm::Typed: more than 8 digits
    FdFrame,       // "##": a CAN FD frame
    RemoteFrame,   // "#R": a remote frame
    LengthCode,    // "_" not after 8 bytes, or not followed by one digit from 9 to F
    DataNotPairs,  // the data is not pairs of hexadecimal digits
    TooManyBytes,  // more than 8 data bytes
};

// What is wrong, for messages ("no '#' between identifier and data").
const char* FrameTextFaultText(FrameTextFault fault);

// The identifier and the data of an ID#DATA word, split at its first '#'
// (data empty and no '#' seen when there is none).
struct FrameTextParts {
    std::string_view id;
    std::string_view data;
    bool hash = false;
};
FrameTextParts SplitFrameText(std::string_view word);

// frame is written only when the word is a frame (FrameTextFault::None).
FrameTextFault ParseFrameText(std::string_view word, FrameIdForm idForm, CanFrame& frame);

// One line of a candump log.
enum class LogLineKind { Frame, Blank, Broken };

struct LogRecord {
    std::uint64_t micros = 0; // the recorded time, microseconds since 1970
    CanFrame frame{};
};

// reason: for a broken line, what is wrong with it.
LogLineKind ParseLogLine(std::string_view text, LogRecord& record, const char*& reason);
