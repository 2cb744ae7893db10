// The candump and cansend forms of a frame: printers and parsers.
#include "toolkit/frame_text.h"

#include "toolkit/line_words.h"
#include "toolkit/number_text.h"

namespace {

constexpr std::size_t kMaxSecondDigits = 12;
constexpr std::size_t kMaxFractionDigits = 9;

void AppendId(LineBuffer& line, std::uint32_t id)
{
    if (IsExtendedId(id)) {
        line.Format("%08X", static_cast<unsigned>(id));
    } else {
        line.Format("%03X", static_cast<unsigned>(id));
    }
}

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

FrameTextFault ParseLoggedId(std::string_view id, std::uint32_t& value)
{
    if (id.size() != 3 && id.size() != 8) {
        for (const char c : id) {
            if (HexDigitValue(c) < 0) {
                return FrameTextFault::IdNotHex;
            }
        }
        return id.empty() ? FrameTextFault::IdNotHex : FrameTextFault::IdWidth;
    }
    value = 0;
    for (const char c : id) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return FrameTextFault::IdNotHex;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if ((id.size() == 3 && value > kMaxStandardId) || value > kMaxExtendedId) {
        return FrameTextFault::IdOutOfRange;
    }
    return FrameTextFault::None;
}

FrameTextFault ParseTypedId(std::string_view id, std::uint32_t& value)
{
    switch (ParseNumber(id, NumberBase::Hexadecimal, kMaxExtendedId, value)) {
    case NumberParse::Ok:
        return FrameTextFault::None;
    case NumberParse::OutOfRange:
        return FrameTextFault::IdOutOfRange;
    case NumberParse::TooManyDigits:
        return FrameTextFault::IdTooLong;
    case NumberParse::NotANumber:
        break;
    }
    return FrameTextFault::IdNotHex;
}

// Pairs of hexadecimal digits, optionally separated by dots ("11.22.33").
FrameTextFault ParseDataBytes(std::string_view data, CanFrame& frame)
{
    std::uint32_t count = 0;
    for (std::size_t pos = 0; pos < data.size();) {
        if (data[pos] == '.') {
            ++pos;
            continue;
        }
        const int high = HexDigitValue(data[pos]);
        const int low = pos + 1 < data.size() ? HexDigitValue(data[pos + 1]) : -1;
        if (high < 0 || low < 0) {
            return FrameTextFault::DataNotPairs;
        }
        if (count == kMaxFrameData) {
            return FrameTextFault::TooManyBytes;
        }
        frame.data[count++] = static_cast<std::uint8_t>(high << 4 | low);
        pos += 2;
    }
    frame.dlc = static_cast<std::uint8_t>(count);
    return FrameTextFault::None;
}

} // namespace

bool IsLogInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxLogInterfaceName) {
        return false;
    }
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!kept) {
            return false;
        }
    }
    return true;
}

void FormatFrameLine(LineBuffer& line, const CanFrame& frame, const char* interfaceName, const char* direction)
{
    line.Clear();
    line.Format("%s  ", interfaceName);
    if (direction != nullptr) {
        line.Format("%s  ", direction);
    }
    AppendId(line, frame.id);
    line.Format("   [%u]", static_cast<unsigned>(frame.dlc));
    const std::uint32_t count = FrameDataLength(frame);
    for (std::uint32_t i = 0; i < count; ++i) {
        line.Format(i == 0 ? "  %02X" : " %02X", static_cast<unsigned>(frame.data[i]));
    }
}

void FormatLogLine(LineBuffer& line, const CanFrame& frame, std::uint64_t seconds, std::uint32_t microseconds,
                   const char* interfaceName)
{
    line.Clear();
    line.Format("(%llu.%06u) %s ", static_cast<unsigned long long>(seconds), static_cast<unsigned>(microseconds),
                interfaceName);
    AppendId(line, frame.id);
    line.Append("#");
    const std::uint32_t count = FrameDataLength(frame);
    for (std::uint32_t i = 0; i < count; ++i) {
        line.Format("%02X", static_cast<unsigned>(frame.data[i]));
    }
    if (frame.dlc > kMaxFrameData) {
        line.Format("_%X", static_cast<unsigned>(frame.dlc & 0x0F));
    }
}

const char* FrameTextFaultText(FrameTextFault fault)
{
    switch (fault) {
    case FrameTextFault::None:
        return "a frame";
    case FrameTextFault::NoHash:
        return "no '#' between identifier and data";
    case FrameTextFault::IdNotHex:
        return "the identifier is not hexadecimal";
    case FrameTextFault::IdWidth:
        return "the identifier has neither 3 nor 8 hexadecimal digits";
    case FrameTextFault::IdOutOfRange:
        return "the identifier is out of range";
    case FrameTextFault::IdTooLong:
        return "the identifier has more than 8 hexadecimal digits";
    case FrameTextFault::FdFrame:
        return "CAN FD frames are not carried";
    case FrameTextFault::RemoteFrame:
        return "remote frames are not carried";
    case FrameTextFault::LengthCode:
        return "a length code after '_' needs 8 data bytes and a digit from 9 to F";
    case FrameTextFault::DataNotPairs:
        return "the data is not pairs of hexadecimal digits";
    case FrameTextFault::TooManyBytes:
        return "the data is more than 8 bytes";
    }
    return "not a frame";
}

FrameTextParts SplitFrameText(std::string_view word)
{
    const std::size_t hash = word.find('#');
    if (hash == std::string_view::npos) {
        return {word, {}, false};
    }
    return {word.substr(0, hash), word.substr(hash + 1), true};
}

FrameTextFault ParseFrameText(std::string_view word, FrameIdForm idForm, CanFrame& frame)
{
    const FrameTextParts parts = SplitFrameText(word);
    if (!parts.hash) {
        return FrameTextFault::NoHash;
    }
    CanFrame parsed{};
    const FrameTextFault idFault =
        idForm == FrameIdForm::Logged ? ParseLoggedId(parts.id, parsed.id) : ParseTypedId(parts.id, parsed.id);
    if (idFault != FrameTextFault::None) {
        return idFault;
    }
    std::string_view data = parts.data;
    if (!data.empty() && data.front() == '#') {
        return FrameTextFault::FdFrame;
    }
    if (!data.empty() && (data.front() == 'R' || data.front() == 'r')) {
        return FrameTextFault::RemoteFrame;
    }
    std::uint32_t dlcBeyond = 0;
    const std::size_t underscore = data.find('_');
    if (underscore != std::string_view::npos) {
        const int digit = data.size() == underscore + 2 ? HexDigitValue(data[underscore + 1]) : -1;
        if (digit <= static_cast<int>(kMaxFrameData)) {
            return FrameTextFault::LengthCode;
        }
        dlcBeyond = static_cast<std::uint32_t>(digit);
        data = data.substr(0, underscore);
    }
    const FrameTextFault dataFault = ParseDataBytes(data, parsed);
    if (dataFault != FrameTextFault::None) {
        return dataFault;
    }
    if (dlcBeyond != 0) {
        if (parsed.dlc != kMaxFrameData) {
            return FrameTextFault::LengthCode;
        }
        parsed.dlc = static_cast<std::uint8_t>(dlcBeyond);
    }
    frame = parsed;
    return FrameTextFault::None;
}

LogLineKind ParseLogLine(std::string_view text, LogRecord& record, const char*& reason)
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
    const FrameTextFault fault = ParseFrameText(frame, FrameIdForm::Logged, record.frame);
    if (fault != FrameTextFault::None) {
        reason = FrameTextFaultText(fault);
        return LogLineKind::Broken;
    }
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
