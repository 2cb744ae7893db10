// Strict parsing of unsigned numbers typed by a user: no sign, no blanks, no
// trailing characters, no overflow. Decimal numbers may be written in
// hexadecimal with a "0x" prefix; hexadecimal numbers may carry the prefix.
#pragma once

#include <cstdint>
#include <string_view>

enum class NumberBase { Decimal, Hexadecimal };

enum class NumberParse {
    Ok,
    NotANumber, // empty, a stray character, or a prefix without digits
    OutOfRange, // above the largest value allowed
};

NumberParse ParseNumber(std::string_view text, NumberBase base, std::uint32_t max, std::uint32_t& value);

// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char c);

// "decimal number" or "hexadecimal number", for messages.
const char* NumberBaseName(NumberBase base);
