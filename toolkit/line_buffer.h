// A fixed-size text line that formatted pieces are appended to. It never
// writes past its buffer: a piece that does not fit is cut and the line is
// marked as truncated.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class LineBuffer {
public:
    static constexpr std::size_t kCapacity = 256; // terminator included

    void Append(std::string_view piece);
    __attribute__((format(gnu_printf, 2, 3))) void Format(const char* format, ...);
    void Clear();

    std::string_view View() const { return {text_.data(), length_}; }
    const char* CStr() const { return text_.data(); }
    bool Truncated() const { return truncated_; }

private:
    std::array<char, kCapacity> text_{};
    std::size_t length_ = 0;
    bool truncated_ = false;
};
