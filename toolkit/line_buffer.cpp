// The bounded line: formatted pieces appended and cut at its end.
#include "toolkit/line_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void LineBuffer::Append(std::string_view piece)
{
    const std::size_t room = kCapacity - 1 - length_;
    const std::size_t count = piece.size() < room ? piece.size() : room;
    std::memcpy(text_.data() + length_, piece.data(), count);
    length_ += count;
    text_[length_] = '\0';
    if (count < piece.size()) {
        truncated_ = true;
    }
}

void LineBuffer::Format(const char* format, ...)
{
    const std::size_t room = kCapacity - length_; // terminator included
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text_.data() + length_, room, format, args);
    va_end(args);
    if (written < 0) {
        text_[length_] = '\0';
        truncated_ = true;
        return;
    }
    if (static_cast<std::size_t>(written) >= room) {
        length_ = kCapacity - 1;
        truncated_ = true;
    } else {
        length_ += static_cast<std::size_t>(written);
    }
}

void LineBuffer::Clear()
{
    length_ = 0;
    text_[0] = '\0';
    truncated_ = false;
}
