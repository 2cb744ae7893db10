// Values as device descriptions write them, read into the bytes an object
// holds: a number in decimal, 0x hexadecimal or octal (a leading 0), with
// "$NODEID+" before it or "+$NODEID" after it for a value that depends on the
// node-id; a real in decimal; a VISIBLE_STRING as it stands; a
// UNICODE_STRING as its text (UTF-8 in the file, 16-bit code units
// little-endian in the object); an OCTET_STRING or DOMAIN as hexadecimal
// digits, two a byte; a TIME_OF_DAY or TIME_DIFFERENCE as the number its six
// bytes make (milliseconds in the low four, days in the high two). A signed
// type takes a negative decimal number, or its bit pattern in hexadecimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "canopen/object_dictionary.h"

// Writes the little-endian bytes of the value into out and their count into
// size. Returns false with the reason ("300 does not fit UNSIGNED8") for a
// text that is not a value of the type, or does not fit out.
bool ParseEdsValue(std::string_view text, DataType type, std::uint8_t nodeId, std::span<std::uint8_t> out,
                   std::uint32_t& size, std::string& reason);

// A plain number of the description's syntax (decimal, 0x hexadecimal,
// octal), for the keys that are not values of an object.
bool ParseEdsNumber(std::string_view text, std::uint64_t& value);

// The length of a C compiler's suffix that a generator left on a number
// ("0x1234LL", "100U", "7UL"), 0 when there is none.
std::size_t CompilerSuffixLength(std::string_view text);

// For a number (without $NODEID) outside the range of the integer type:
// true, with the nearest value of the type as decimal text in clamped
// ("65536" for UNSIGNED16: "65535"). False for a number that fits, a text
// that is not a plain number, and the types that are not integers.
bool ClampToType(std::string_view text, DataType type, std::string& clamped);

// The text without the blanks around it, as a description's lines, keys and
// values are read.
std::string_view TrimBlanks(std::string_view text);
