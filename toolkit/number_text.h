// Strict parsing of unsigned numbers typed by a user: ASCII digits only, no
// sign, no blanks, no trailing characters, no overflow, and no more digits
// than the largest value allowed has (so "001" is no port from 0 to 15, and
// a run of leading zeros is never taken quietly). Decimal numbers are decimal
// digits only; hexadecimal numbers may carry a "0x" prefix.
#pragma once

#include <cstdint>
#include <string_view>

enum class NumberBase { Decimal, Hexadecimal };

enum class NumberParse {
    Ok,
    NotANumber,    // empty, a stray or non-ASCII character, or a prefix without digits
    OutOfRange,    // above the largest value allowed
    TooManyDigits, // more digits than the largest value allowed has
};

NumberParse ParseNumber(std::string_view text, NumberBase base, std::uint32_t max, std::uint32_t& value);

// The number of digits of value written in base (1 for 0).
std::uint32_t DigitCount(std::uint32_t value, NumberBase base);

// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char c);

// "decimal number" or "hexadecimal number", for messages.
const char* NumberBaseName(NumberBase base);
