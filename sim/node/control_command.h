// The node's control commands, one per line, as a test or a person types
// them on standard input or writes them in a --script file:
//   set INDEX SUB VALUE   write an object as the device's own application does
//   emcy CODE [BYTE...]   raise an error: an EMCY with up to 5 extra bytes
//   clear-emcy [CODE]     clear one error, or all of them
//   silent on|off         stop (or resume) every frame the device sends
//   status                print the device's state
//   device N              the device that the following commands address
//   wait MS               hold the following commands back for MS ms
//   quit                  stop the node
// INDEX, SUB, CODE and BYTE are hexadecimal; N and MS decimal; VALUE is a
// number (decimal, or hexadecimal with 0x) or, for a string object, the text.
// A '#' at the start of a word starts a comment.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/line_buffer.h"

enum class ControlVerb { None, Set, Emcy, ClearEmcy, Silent, Status, Device, Wait, Quit };

inline constexpr std::uint32_t kMaxEmcyBytes = 5;
inline constexpr std::uint32_t kMaxWaitMs = 3600000;

struct ControlCommand {
    ControlVerb verb = ControlVerb::None; // None: an empty line or a comment
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::string_view value;      // set: the rest of the line (points into the parsed line)
    std::uint16_t code = 0;      // emcy, clear-emcy
    bool allCodes = true;        // clear-emcy without a code
    std::array<std::uint8_t, kMaxEmcyBytes> bytes{};
    std::uint8_t byteCount = 0;
    bool on = false;             // silent
    std::uint32_t number = 0;    // device: node-id; wait: ms
};

// Parses one line. Returns false and sets error to a message for a line that
// is not a command.
bool ParseControlCommand(std::string_view line, ControlCommand& command, LineBuffer& error);

// "set", "emcy", ... for reports.
const char* ControlVerbName(ControlVerb verb);
