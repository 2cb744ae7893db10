/*
 * Turns one line of a candump log into a LogRecord, or into the reason why it cannot be read.
 * ParseCandumpLine takes the words from left to right and hands the first to ParseTime and the
 * third to ParseFrame, which gives null on success and otherwise the text that becomes the
 * caller's reason. A blank line is neither a frame nor an error. The record is filled while the
 * words are read, so it holds a complete frame only when the result is Frame.
 */
#include "sim/buslog/candump_log_reader.h"

#include "toolkit/line_words.h"
#include "toolkit/number_text.h"

namespace {

// Twelve digits of seconds keep the result well inside 64 bits: at most 999999999999 * 1000000 +
// 999999, just under 10^18.
constexpr std::size_t kMaxSecondDigits = 12;
constexpr std::size_t kMaxFractionDigits = 9;

// "(SECONDS.FRACTION)"
bool ParseTime(std::string_view word, std::uint64_t& micros)
{
    if (word.size() < 4 || word.front() != '(' || word.back() != ')') {
        return false;
    }
    word = word.substr(1, word.size() - 2);
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondDigits || dot + 1 == word.size() ||
        word.size() - dot - 1 > kMaxFractionDigits) {
        return false;
    }
    std::uint64_t seconds = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return false;
        }
        seconds = seconds * 10 + static_cast<unsigned>(word[i] - '0');
    }
    std::uint64_t fraction = 0;
    std::size_t digits = 0;
    for (std::size_t i = dot + 1; i < word.size(); ++i, ++digits) {
        if (word[i] < '0' || word[i] > '9') {
            return false;
        }
        // Digits past the sixth are checked but dropped, so the time is cut, not rounded: .1234567
        // gives 123456. A shorter fraction is filled up below: .25 reads as 25 and becomes 250000.
        if (digits < 6) {
            fraction = fraction * 10 + static_cast<unsigned>(word[i] - '0');
        }
    }
    for (; digits < 6; ++digits) {
        fraction *= 10;
    }
    micros = seconds * 1000000 + fraction;
    return true;
}

// "ID#DATA[_D]"
const char* ParseFrame(std::string_view word, CanFrame& frame)
{
    const std::size_t hash = word.find('#');
    if (hash == std::string_view::npos) {
        return "no '#' between identifier and data";
    }
    const std::string_view id = word.substr(0, hash);
    std::string_view data = word.substr(hash + 1);
    if (id.size() != 3 && id.size() != 8) {
        return "the identifier has neither 3 nor 8 hexadecimal digits";
    }
    std::uint32_t value = 0;
    for (const char c : id) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return "the identifier is not hexadecimal";
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if ((id.size() == 3 && value > kMaxStandardId) || value > kMaxExtendedId) {
        return "the identifier is out of range";
    }
    if (!data.empty() && data.front() == '#') {
        return "CAN FD frames are not replayed";
    }
    if (!data.empty() && (data.front() == 'R' || data.front() == 'r')) {
        return "remote frames are not replayed";
    }
    // 0 stands for "no length code", which is free because a code after '_' must be 9 or more. In
    // "1122334455667788_C" the '_' is at 16, the digit gives 12, and the data is cut back to its
    // 16 digits.
    std::uint32_t dlcBeyond = 0;
    const std::size_t underscore = data.find('_');
    if (underscore != std::string_view::npos) {
        const int digit = data.size() == underscore + 2 ? HexDigitValue(data[underscore + 1]) : -1;
        if (underscore != 2 * kMaxFrameData || digit <= static_cast<int>(kMaxFrameData)) {
            return "a length code after '_' needs 8 data bytes and a digit from 9 to F";
        }
        dlcBeyond = static_cast<std::uint32_t>(digit);
        data = data.substr(0, underscore);
    }
    if (data.size() % 2 != 0 || data.size() > 2 * kMaxFrameData) {
        return "the data is not 0 to 8 whole bytes";
    }
    // Clears what an earlier line left in the caller's record, so that bytes beyond this frame's
    // data do not carry over.
    frame = {};
    frame.id = value;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        const int high = HexDigitValue(data[i]);
        const int low = HexDigitValue(data[i + 1]);
        if (high < 0 || low < 0) {
            return "the data is not hexadecimal";
        }
        frame.data[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    frame.dlc = static_cast<std::uint8_t>(dlcBeyond != 0 ? dlcBeyond : data.size() / 2);
    return nullptr;
}

} // namespace

LogLineKind ParseCandumpLine(std::string_view text, LogRecord& record, const char*& reason)
{
    reason = nullptr;
    const std::string_view time = NextWord(text);
    if (time.empty()) {
        return LogLineKind::Blank;
    }
    if (!ParseTime(time, record.micros)) {
        reason = "no time stamp \"(SECONDS.MICROSECONDS)\"";
        return LogLineKind::Broken;
    }
    if (NextWord(text).empty()) {
        reason = "no interface name";
        return LogLineKind::Broken;
    }
    const std::string_view frame = NextWord(text);
    if (frame.empty()) {
        reason = "no frame \"ID#DATA\"";
        return LogLineKind::Broken;
    }
    reason = ParseFrame(frame, record.frame);
    if (reason != nullptr) {
        return LogLineKind::Broken;
    }
    // The direction is checked but not kept: a line with T or R gives the same record as one
    // without.
    const std::string_view direction = NextWord(text);
    if (!direction.empty() && direction != "T" && direction != "R") {
        reason = "text after the frame";
        return LogLineKind::Broken;
    }
    if (!NextWord(text).empty()) {
        reason = "text after the frame";
        return LogLineKind::Broken;
    }
    return LogLineKind::Frame;
}
