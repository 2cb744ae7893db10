// Strict parsing of unsigned decimal and hexadecimal numbers, and hexadecimal
// digits.
#include "toolkit/number_text.h"

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::uint32_t DigitCount(std::uint32_t value, NumberBase base)
{
    const std::uint32_t radix = base == NumberBase::Hexadecimal ? 16 : 10;
    std::uint32_t digits = 1;
    for (; value >= radix; value /= radix) {
        ++digits;
    }
    return digits;
}

NumberParse ParseNumber(std::string_view text, NumberBase base, std::uint32_t max, std::uint32_t& value)
{
    const std::uint32_t radix = base == NumberBase::Hexadecimal ? 16 : 10;
    if (base == NumberBase::Hexadecimal && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return NumberParse::NotANumber;
    }
    std::uint64_t result = 0;
    bool tooLarge = false;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= radix) {
            return NumberParse::NotANumber;
        }
        result = result * radix + static_cast<std::uint32_t>(digit);
        if (result > max) {
            tooLarge = true; // keep scanning: a stray character still makes it no number
            result = static_cast<std::uint64_t>(max) + 1;
        }
    }
    if (tooLarge) {
        return NumberParse::OutOfRange;
    }
    if (text.size() > DigitCount(max, base)) {
        return NumberParse::TooManyDigits;
    }
    value = static_cast<std::uint32_t>(result);
    return NumberParse::Ok;
}

const char* NumberBaseName(NumberBase base)
{
    return base == NumberBase::Hexadecimal ? "hexadecimal number" : "decimal number";
}
