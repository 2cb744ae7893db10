// A value as a device description writes it (numbers, $NODEID, strings,
// domains), into an object's bytes.
#include "canopen/eds_value.h"

#include "toolkit/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns the text of a value into the bytes of an object, picking the reader by data type.
// ParseEdsValue is the entry: strings are copied or re-encoded, hexadecimal digits are paired into
// bytes, and numbers become a 64-bit pattern that PutLe stores low byte first. Integers pass
// through TakeNodeId and then ReadNumber, which keeps sign and magnitude apart so that the range
// can be judged per type afterwards. CompilerSuffixLength and ClampToType use the same number
// reader but only report on a text. Nothing is kept between calls.
constexpr std::string_view kNodeId = "$NODEID";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // toupper is defined only for EOF and values of an unsigned char, so bytes above 7Fh must
        // be cast first.
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Takes "$NODEID+" off the front or "+$NODEID" off the back; true when one was there.
bool TakeNodeId(std::string_view& text)
{
    if (StartsWithNoCase(text, kNodeId)) {
        text = TrimBlanks(text.substr(kNodeId.size()));
        if (text.empty()) {
            // "$NODEID" alone counts as "$NODEID+0", so the result is the node-id itself. The view
            // may point at the literal because that lives as long as the program.
            text = "0";
            return true;
        }
        if (text.front() != '+') {
            return false;
        }
        // "$NODEID+0x180" leaves "0x180". A second sign stays in the text, so "$NODEID+-5" leaves
        // "-5", which ParseInteger refuses.
        text = TrimBlanks(text.substr(1));
        return true;
    }
    // The size must be strictly greater, as a number and a '+' have to stand before the name:
    // "0x180+$NODEID" leaves "0x180".
    if (text.size() > kNodeId.size() && StartsWithNoCase(text.substr(text.size() - kNodeId.size()), kNodeId)) {
        text = TrimBlanks(text.substr(0, text.size() - kNodeId.size()));
        if (text.empty() || text.back() != '+') {
            return false;
        }
        text = TrimBlanks(text.substr(0, text.size() - 1));
        return true;
    }
    return false;
}

bool HasNodeId(std::string_view text)
{
    // The bound is written as a sum because text.size() - kNodeId.size() would wrap around for a
    // text shorter than the name.
    for (std::size_t i = 0; i + kNodeId.size() <= text.size(); ++i) {
        if (StartsWithNoCase(text.substr(i), kNodeId)) {
            return true;
        }
    }
    return false;
}

// A number as its magnitude, its sign and whether it was written in hexadecimal.
struct WrittenNumber {
    // Held without its sign so that both 18446744073709551615 and -9223372036854775808 can be
    // represented.
    std::uint64_t magnitude = 0;
    bool negative = false;
    bool hexadecimal = false;
};

// Takes the whole text or fails: an optional sign, an optional base prefix, then digits only.
// Blanks are not skipped, so callers trim first. The range of a data type is not looked at here,
// only that of 64 bits.
bool ReadNumber(std::string_view text, WrittenNumber& number)
{
    number = {};
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (StartsWithNoCase(text, "0x")) {
        base = 16;
        number.hexadecimal = true;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text.front() == '0') {
        // "010" is 8 and "08" is refused, since 8 is no octal digit. The size test keeps a single
        // "0" decimal; otherwise its only digit would be removed as a prefix.
        base = 8;
        text.remove_prefix(1);
    }
    // Catches a sign or a "0x" with no digits after it, which the loop below would accept as zero.
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= static_cast<int>(base)) {
            return false;
        }
        // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. In decimal,
        // after 1844674407370955161 a final 5 gives exactly UINT64_MAX and passes; a final 6 is
        // refused.
        if (number.magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / base) {
            return false;
        }
        number.magnitude = number.magnitude * base + static_cast<unsigned>(digit);
    }
    return true;
}

// The caller makes sure that out has size bytes and that size is at most 8, as a shift by 64 is
// undefined. 0x1234 in two bytes becomes 34h 12h.
void PutLe(std::uint64_t value, std::uint32_t size, std::span<std::uint8_t> out)
{
    for (std::uint32_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

bool ParseInteger(std::string_view text, DataType type, std::uint8_t nodeId, std::uint64_t& bits, std::string& reason)
{
    // Copied before TakeNodeId shortens the view, so that messages quote the text as it was
    // written.
    const std::string written(text);
    const bool withNodeId = TakeNodeId(text);
    if (!withNodeId && HasNodeId(text)) {
        reason = "'" + written + "' is not a number with $NODEID (write $NODEID+number or number+$NODEID)";
        return false;
    }
    WrittenNumber number;
    if (!ReadNumber(text, number)) {
        reason = "'" + written + "' is not a number";
        return false;
    }
    if (withNodeId) {
        if (number.negative) {
            reason = "'" + written + "': $NODEID takes no negative number";
            return false;
        }
        // Added before the range checks, so the sum is what must fit: "$NODEID+250" on node 10
        // makes 260 and is refused for an UNSIGNED8.
        number.magnitude += nodeId;
    }
    const std::uint32_t bitsOfType = 8 * DataTypeSize(type);
    // The mask of the type's bits, FFFFh for 16 bits. 64 bits need their own case because shifting
    // by the full width is undefined.
    const std::uint64_t all = bitsOfType == 64 ? UINT64_MAX : (std::uint64_t{1} << bitsOfType) - 1;
    const std::string doesNotFit = "'" + written + "' does not fit " + DataTypeName(type);
    if (type == DataType::Boolean) {
        if (number.negative || number.magnitude > 1) {
            reason = "'" + written + "' is not a BOOLEAN (0 or 1)";
            return false;
        }
        bits = number.magnitude;
        return true;
    }
    if (!IsSigned(type)) {
        // "-0" is let through as zero here, while the BOOLEAN branch above refuses any minus sign.
        if (number.negative && number.magnitude != 0) {
            reason = doesNotFit;
            return false;
        }
        if (number.magnitude > all) {
            reason = doesNotFit;
            return false;
        }
        bits = number.magnitude;
        return true;
    }
    const std::uint64_t highest = all >> 1; // the largest positive value
    if (number.negative) {
        // The negative side reaches one further than the positive: for INTEGER16 highest is 32767,
        // so -32768 passes and -32769 does not.
        if (number.magnitude > highest + 1) {
            reason = doesNotFit;
            return false;
        }
        // Two's complement cut to the type's width: -1 in an INTEGER16 is 0 - 1 masked with FFFFh,
        // so FFFFh; -32768 gives 8000h.
        bits = (0 - number.magnitude) & all;
        return true;
    }
    // A hexadecimal number is the bit pattern: 0xFFFF is -1 in an INTEGER16.
    if (number.magnitude > (number.hexadecimal ? all : highest)) {
        reason = doesNotFit;
        return false;
    }
    bits = number.magnitude;
    return true;
}

bool ParseReal(std::string_view text, DataType type, std::uint64_t& bits, std::string& reason)
{
    const std::string written(text);
    // Must come before strtod, which would read "0x3F800000" as the number 1065353216. Taken as a
    // pattern it is 1.0 in a REAL32.
    if (StartsWithNoCase(text, "0x")) { // the bit pattern
        WrittenNumber number;
        const std::uint64_t all = type == DataType::Real32 ? 0xFFFFFFFFu : UINT64_MAX;
        if (!ReadNumber(text, number) || number.magnitude > all) {
            reason = "'" + written + "' does not fit " + DataTypeName(type);
            return false;
        }
        bits = number.magnitude;
        return true;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const double value = std::strtod(written.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "1.5V". The finite test
    // refuses "inf" and "nan", which strtod accepts.
    if (written.empty() || end != written.c_str() + written.size() || !std::isfinite(value) || errno == ERANGE) {
        reason = "'" + written + "' is not a real number";
        return false;
    }
    if (type == DataType::Real32) {
        // The bound is the largest finite float. It is tested on the double because converting a
        // value outside the float range is undefined.
        if (std::fabs(value) > 3.4028234663852886e38) {
            reason = "'" + written + "' does not fit REAL32";
            return false;
        }
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    } else {
        bits = std::bit_cast<std::uint64_t>(value);
    }
    return true;
}

// Pairs digits: high holds the first digit of a byte, or -1 between bytes. Empty text gives size 0
// and succeeds. On failure out and size may already hold the bytes read so far.
bool ParseHexBytes(std::string_view text, DataType type, std::span<std::uint8_t> out, std::uint32_t& size,
                   std::string& reason)
{
    size = 0;
    int high = -1;
    for (const char c : text) {
        // Blanks are skipped only between bytes, as in "12 34"; within a pair, as in "1 234", the
        // blank is not skipped.
        if (std::isspace(static_cast<unsigned char>(c)) != 0 && high < 0) {
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            reason = std::string("an ") + DataTypeName(type) + " is written as hexadecimal digits, not '" +
                     std::string(text) + "'";
            return false;
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        // Checked when a byte is complete, so with room for one byte "1234" is too long, but "123"
        // is reported as an odd number of digits.
        if (size == out.size()) {
            reason = std::string("the value is longer than the ") + std::to_string(out.size()) + " bytes an " +
                     DataTypeName(type) + " holds here";
            return false;
        }
        out[size++] = static_cast<std::uint8_t>(high << 4 | digit);
        high = -1;
    }
    if (high >= 0) {
        reason = "an odd number of hexadecimal digits: two make a byte";
        return false;
    }
    return true;
}

// UTF-8 text as 16-bit code units, little-endian (a pair of surrogates for a
// character beyond FFFFh).
bool ParseUnicode(std::string_view text, std::span<std::uint8_t> out, std::uint32_t& size, std::string& reason)
{
    size = 0;
    // Appends one code unit, low byte first, if both its bytes still fit. With an odd number of
    // bytes in out, the last one stays unused.
    const auto put = [&](std::uint32_t unit) {
        if (size + 2 > out.size()) {
            reason = "the string is longer than the " + std::to_string(out.size()) +
                     " bytes a UNICODE_STRING holds here";
            return false;
        }
        out[size++] = static_cast<std::uint8_t>(unit);
        out[size++] = static_cast<std::uint8_t>(unit >> 8);
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte tell the length: 110 two bytes, 1110 three, 11110 four. A
        // continuation byte (10) or F8h and above gives 0 and is refused.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            reason = "a UNICODE_STRING is written as UTF-8 text; byte " + std::to_string(i + 1) + " is not";
            return false;
        }
        // The mask keeps the payload bits of the first byte: 1Fh, 0Fh or 07h for two, three or
        // four bytes. E2h 82h ACh gives 2, then 82h, then 20ACh, stored as ACh 20h.
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) {
                reason = "a UNICODE_STRING is written as UTF-8 text; byte " + std::to_string(i + k + 1) + " is not";
                return false;
            }
            code = code << 6 | (next & 0x3Fu);
        }
        i += length;
        if (code >= 0x10000) {
            // The 20 bits left are split ten and ten: 1F600h becomes F600h, which gives D83Dh and
            // DE00h.
            code -= 0x10000;
            if (!put(0xD800 | code >> 10) || !put(0xDC00 | (code & 0x3FF))) {
                return false;
            }
        } else if (!put(code)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Counts up to three U or L at the end, then accepts them only as a known suffix after a readable
// number. The length is counted from the end of the trimmed text, so blanks after the suffix are
// not included.
std::size_t CompilerSuffixLength(std::string_view text)
{
    text = TrimBlanks(text);
    std::size_t length = 0;
    while (length < text.size() && length < 3) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[text.size() - 1 - length])));
        if (c != 'U' && c != 'L') {
            break;
        }
        ++length;
    }
    if (length == 0 || length == text.size()) {
        return 0;
    }
    const std::string_view suffix = text.substr(text.size() - length);
    constexpr std::string_view kSuffixes[] = {"U", "L", "UL", "LU", "LL", "ULL", "LLU"};
    // The whole run must match: "5LUL" gives 0, not the length of a shorter suffix inside it.
    if (std::none_of(std::begin(kSuffixes), std::end(kSuffixes), [&](std::string_view known) {
            return known.size() == suffix.size() && StartsWithNoCase(suffix, known);
        })) {
        return 0;
    }
    // What is left must be a number, so that a word ending in L is no number with a suffix.
    WrittenNumber number;
    // "0x180UL" and "$NODEID+0x180UL" both leave "0x180" for ReadNumber and give 2; "VALUL" leaves
    // "VAL" and gives 0. TakeNodeId shortens only this copy of the view.
    std::string_view rest = text.substr(0, text.size() - length);
    if (TakeNodeId(rest) || !HasNodeId(rest)) {
        return ReadNumber(rest, number) ? length : 0;
    }
    return 0;
}

bool ClampToType(std::string_view text, DataType type, std::string& clamped)
{
    text = TrimBlanks(text);
    WrittenNumber number;
    if (!IsNumeric(type) || IsReal(type) || type == DataType::Boolean || HasNodeId(text) || !ReadNumber(text, number)) {
        return false;
    }
    const std::uint32_t bitsOfType = 8 * DataTypeSize(type);
    const std::uint64_t all = bitsOfType == 64 ? UINT64_MAX : (std::uint64_t{1} << bitsOfType) - 1;
    // Uses the same bounds as ParseInteger, so a number that it takes is not clamped here. For
    // INTEGER8, "-200" becomes "-128", "200" becomes "127", and "0xFF" is left alone as the
    // pattern of -1.
    const std::uint64_t highest = IsSigned(type) ? all >> 1 : all;
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!IsSigned(type)) {
        if (number.negative && number.magnitude != 0) {
            magnitude = 0;
        } else if (number.magnitude > all) {
            magnitude = all;
        } else {
            return false;
        }
    } else if (number.negative && number.magnitude > highest + 1) {
        negative = true;
        magnitude = highest + 1;
    } else if (!number.negative && number.magnitude > (number.hexadecimal ? all : highest)) {
        magnitude = highest;
    } else {
        return false;
    }
    // The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters and
    // the terminating zero.
    std::array<char, 24> digits{};
    std::snprintf(digits.data(), digits.size(), "%s%llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude));
    clamped.assign(digits.data());
    return true;
}

bool ParseEdsNumber(std::string_view text, std::uint64_t& value)
{
    WrittenNumber number;
    // The sign alone decides, so "-0" is refused as well. value is left untouched on failure.
    if (!ReadNumber(TrimBlanks(text), number) || number.negative) {
        return false;
    }
    value = number.magnitude;
    return true;
}

bool ParseEdsValue(std::string_view text, DataType type, std::uint8_t nodeId, std::span<std::uint8_t> out,
                   std::uint32_t& size, std::string& reason)
{
    if (type == DataType::VisibleString) {
        // Copied untrimmed and without a terminating zero, as blanks are part of a string; size
        // alone tells where it ends.
        if (text.size() > out.size()) {
            reason = "the string is longer than the " + std::to_string(out.size()) + " bytes a VISIBLE_STRING holds here";
            return false;
        }
        std::copy(text.begin(), text.end(), out.begin());
        size = static_cast<std::uint32_t>(text.size());
        return true;
    }
    if (type == DataType::UnicodeString) {
        return ParseUnicode(text, out, size, reason);
    }
    text = TrimBlanks(text);
    if (type == DataType::OctetString || type == DataType::Domain) {
        return ParseHexBytes(text, type, out, size, reason);
    }
    const std::uint32_t bytes = DataTypeSize(type);
    // A size of 0 means a type without a fixed size, which has no numeric form to write.
    if (bytes == 0 || bytes > out.size()) {
        reason = std::string("no value of ") + DataTypeName(type) + " fits here";
        return false;
    }
    std::uint64_t bits = 0;
    if (text.empty()) {
        bits = 0; // no default: zero
    } else if (IsReal(type) ? !ParseReal(text, type, bits, reason) : !ParseInteger(text, type, nodeId, bits, reason)) {
        return false;
    }
    PutLe(bits, bytes, out);
    size = bytes;
    return true;
}

// Returns a view into the caller's characters, not a copy, so that storage must outlive the
// result. Text of blanks alone comes back empty.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}
