// The text of the socketcand protocol in raw mode, without any socket: the
// client's commands as the bridge reads them and the messages it writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/can_frame.h"

namespace bridge {

// Longest message that the bridge accepts from a client, '<' to '>'.
inline constexpr std::size_t kMaxClientMessage = 128;
// Longest frame message that it writes, with the separator:
// "< frame 1FFFFFFF 4294967295.999999 0011223344556677 >".
inline constexpr std::size_t kMaxServerMessage = 64;
// Longest answer or error, with the separator; an error may name two bus
// names of up to 63 characters.
inline constexpr std::size_t kMaxReplyMessage = 192;
// Bit 31 of a sent identifier marks the extended form, as some clients
// write it ("< send 80000123 ... >"); the identifier is the 29 bits below.
inline constexpr std::uint32_t kExtendedFlag = 0x80000000u;

// How messages after the handshake are separated on the stream.
//  - Separated (the default): each message begins with a line feed. A reader
//    that drops the character after the last complete message of a read (as
//    python-can 4.1 does when a read ends inside a message) drops only the
//    line feed of the next message, never its '<'.
//  - Standard: messages follow each other with nothing between, as the
//    protocol's own server writes them.
enum class Framing { Separated, Standard };

enum class CommandKind { Open, RawMode, Send, Echo, Unknown };

struct Command {
    CommandKind kind = CommandKind::Unknown;
    std::string_view argument; // Open: the channel name
    CanFrame frame{};          // Send (an identifier sent with bit 31 set comes without it)
    const char* error = nullptr; // a Send that cannot be sent: the error text
};

// One message's inside, between '<' and '>' (both excluded).
Command ParseCommand(std::string_view inside);

// Writes "< frame ID SECONDS.MICROS DATA >" (after the separator) into out;
// returns its length. Extended identifiers print with 8 digits, standard ones
// with 3; a frame without data keeps its empty data field.
std::size_t FormatFrame(std::array<char, kMaxServerMessage>& out, const CanFrame& frame, std::uint64_t unixMicros,
                        Framing framing);
// "< TEXT >", and the separator when asked: the handshake's answers are
// written alone and without it, as clients compare them whole.
std::size_t FormatReply(std::array<char, kMaxReplyMessage>& out, std::string_view inside, bool separated);
// "< error TEXT >" (after the separator in raw mode); a longer text is cut.
std::size_t FormatError(std::array<char, kMaxReplyMessage>& out, std::string_view text, bool separated);

// An error frame of the bus as the protocol reports one:
// "< error CLASS SECONDS.MICROS >", CLASS in three hexadecimal digits, 008
// (a protocol violation) for the error frames that the bus injects.
std::size_t FormatErrorFrame(std::array<char, kMaxServerMessage>& out, std::uint64_t unixMicros, Framing framing);

} // namespace bridge
