// The socketcand protocol's text: the client's commands parsed, the bridge's
// messages formatted.
#include "sim/bridge/socketcand_text.h"

#include "toolkit/line_words.h"

#include <cstdio>

namespace bridge {
namespace {

// Turns the inside of a client message into a Command, and frames, replies and errors into text in
// buffers that the caller owns. Parsing cuts the message into words, picks the kind by verb and
// word count, and leaves the details of a send to ParseSend. The formatters print with snprintf
// and pass its result through Finish, so the length they return fits the buffer. Nothing is kept
// between calls.
constexpr std::size_t kMaxWords = 12; // "send", id, dlc and 8 bytes, and one too many

struct Words {
    std::array<std::string_view, kMaxWords> word{};
    std::size_t count = 0;
    bool tooMany = false;
};

// Cuts the text until NextWord gives an empty word. A thirteenth word is not stored: it sets
// tooMany and ends the loop, so the fixed array cannot overflow.
Words Split(std::string_view text)
{
    Words words;
    for (std::string_view word = NextWord(text); !word.empty(); word = NextWord(text)) {
        if (words.count == kMaxWords) {
            words.tooMany = true;
            break;
        }
        words.word[words.count++] = word;
    }
    return words;
}

// 1 to maxDigits hexadecimal digits.
bool ParseHex(std::string_view text, std::size_t maxDigits, std::uint32_t& value)
{
    // The digit limit also guards the shift below: 8 digits fill 32 bits exactly. On failure value
    // keeps what it had.
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    std::uint32_t result = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 1 << 4 | 15 = 31.
        result = result << 4 | digit;
    }
    value = result;
    return true;
}

// "send ID DLC BYTE..." with the identifier in 1 to 8 hexadecimal digits (up
// to 1FFFFFFF, or with bit 31 set for the extended form), the DLC 0 to 8 and
// exactly DLC bytes of 1 or 2 hexadecimal digits.
Command ParseSend(const Words& words)
{
    Command command;
    command.kind = CommandKind::Send;
    std::uint32_t id = 0;
    const bool parsed = words.count >= 2 && ParseHex(words.word[1], 8, id);
    // The flag goes before the range check, or 80000123 would be refused; it becomes 123. 20000000
    // has no flag and is still above the limit.
    if ((id & kExtendedFlag) != 0) {
        id &= ~kExtendedFlag;
    }
    if (!parsed || id > kMaxExtendedId) {
        command.error = "bad identifier";
        return command;
    }
    std::uint32_t dlc = 0;
    if (words.count < 3 || !ParseHex(words.word[2], 1, dlc) || dlc > kMaxFrameData) {
        command.error = "bad dlc";
        return command;
    }
    // The verb, identifier and DLC make three words, so a DLC of 2 needs exactly five; a missing
    // or surplus byte is an error.
    if (words.tooMany || words.count != 3 + dlc) {
        command.error = "bad data";
        return command;
    }
    command.frame.id = id;
    command.frame.dlc = static_cast<std::uint8_t>(dlc);
    for (std::uint32_t i = 0; i < dlc; ++i) {
        std::uint32_t byte = 0;
        if (!ParseHex(words.word[3 + i], 2, byte)) {
            // The frame may already hold the identifier, the DLC and earlier bytes here, so error
            // has to be checked before the frame is used.
            command.error = "bad data";
            return command;
        }
        command.frame.data[i] = static_cast<std::uint8_t>(byte);
    }
    return command;
}

// snprintf returns the length the whole text would have had, not what it stored. For a 64-byte
// array a result of 70 becomes 63, the characters before the terminator; a negative result becomes
// 0.
template <std::size_t N>
std::size_t Finish(std::array<char, N>& out, int written)
{
    if (written < 0) {
        return 0;
    }
    return static_cast<std::size_t>(written) < out.size() ? static_cast<std::size_t>(written) : out.size() - 1;
}

} // namespace

Command ParseCommand(std::string_view inside)
{
    const Words words = Split(inside);
    Command command;
    if (words.count == 0) {
        return command;
    }
    const std::string_view verb = words.word[0];
    // A known verb with the wrong number of words stays Unknown, as an empty message does; a
    // malformed send keeps its kind and carries an error text. The argument is a view and not a
    // copy, so the text behind it must outlive the Command.
    if (verb == "open" && words.count == 2) {
        command.kind = CommandKind::Open;
        command.argument = words.word[1];
    } else if (verb == "rawmode" && words.count == 1) {
        command.kind = CommandKind::RawMode;
    } else if (verb == "echo" && words.count == 1) {
        command.kind = CommandKind::Echo;
    } else if (verb == "send") {
        command = ParseSend(words);
    }
    return command;
}

std::size_t FormatFrame(std::array<char, kMaxServerMessage>& out, const CanFrame& frame, std::uint64_t unixMicros,
                        Framing framing)
{
    char data[2 * kMaxFrameData + 1] = "";
    const std::uint32_t length = FrameDataLength(frame);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::uint32_t i = 0; i < length; ++i) {
        // Two digits a byte, high half first: 0x5A becomes "5A" at positions 2 * i and 2 * i + 1.
        data[2 * i] = kDigits[frame.data[i] >> 4];
        data[2 * i + 1] = kDigits[frame.data[i] & 0x0F];
    }
    data[2 * length] = '\0';
    const unsigned long long seconds = unixMicros / 1000000;
    // The remainder is printed with six digits, or its leading zeros would be lost: 1000042
    // microseconds are 1.000042, not 1.42.
    const unsigned micros = static_cast<unsigned>(unixMicros % 1000000);
    const char* separator = framing == Framing::Separated ? "\n" : "";
    const int written = IsExtendedId(frame.id)
                            ? std::snprintf(out.data(), out.size(), "%s< frame %08X %llu.%06u %s >",
                                            separator, static_cast<unsigned>(frame.id), seconds, micros, data)
                            : std::snprintf(out.data(), out.size(), "%s< frame %03X %llu.%06u %s >",
                                            separator, static_cast<unsigned>(frame.id), seconds, micros, data);
    return Finish(out, written);
}

std::size_t FormatReply(std::array<char, kMaxReplyMessage>& out, std::string_view inside, bool separated)
{
    return Finish(out, std::snprintf(out.data(), out.size(), "%s< %.*s >", separated ? "\n" : "",
                                     static_cast<int>(inside.size()), inside.data()));
}

std::size_t FormatError(std::array<char, kMaxReplyMessage>& out, std::string_view text, bool separated)
{
    // The message stays closed: a text too long for it is cut, not its " >".
    constexpr std::size_t kFrame = sizeof "\n< error  >" - 1;
    // The frame takes 11 characters and the terminator one, which leaves 180 of 192 for the text.
    // The line feed is counted even when separated is false.
    text = text.substr(0, out.size() - 1 - kFrame);
    return Finish(out, std::snprintf(out.data(), out.size(), "%s< error %.*s >", separated ? "\n" : "",
                                     static_cast<int>(text.size()), text.data()));
}

std::size_t FormatErrorFrame(std::array<char, kMaxServerMessage>& out, std::uint64_t unixMicros, Framing framing)
{
    constexpr unsigned kProtocolViolation = 0x008;
    const unsigned long long seconds = unixMicros / 1000000;
    const unsigned micros = static_cast<unsigned>(unixMicros % 1000000);
    return Finish(out, std::snprintf(out.data(), out.size(), "%s< error %03X %llu.%06u >",
                                     framing == Framing::Separated ? "\n" : "", kProtocolViolation, seconds, micros));
}

} // namespace bridge
