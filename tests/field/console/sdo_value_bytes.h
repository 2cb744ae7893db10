// Values of the console's SDO tests as bytes: a text's bytes, a counting
// run of any length, and the hex:PAIRS piece that writes bytes in one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdo_value_bytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 0, 1, 2, ... as many bytes as asked.
inline Bytes Counting(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

inline std::string HexPiece(const Bytes& bytes)
{
    std::string piece = "hex:";
    for (const std::uint8_t byte : bytes) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        piece += kDigits[byte >> 4];
        piece += kDigits[byte & 0x0F];
    }
    return piece;
}

} // namespace sdo_value_bytes
