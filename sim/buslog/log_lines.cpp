/*
 * Cuts a stream into lines while holding no more than one block and the kept part of one line.
 * Next searches the block for a line feed and calls Fill when the block is used up, so a line may
 * span blocks. The text handed out points into text_ and lasts until the following call.
 */
#include "sim/buslog/log_lines.h"

#include <cstring>

bool LogLines::Fill()
{
    blockPos_ = 0;
    blockSize_ = std::fread(block_.data(), 1, block_.size(), file_);
    if (blockSize_ == 0 && std::ferror(file_) != 0) {
        failed_ = true;
    }
    return blockSize_ != 0;
}

bool LogLines::Next(LogLine& line)
{
    std::size_t length = 0;   // characters of the line so far
    std::size_t kept = 0;     // of those, in text_
    bool holdsNul = false;
    bool any = false;
    char last = '\0';        // the line's last character
    for (;;) {
        if (blockPos_ == blockSize_ && !Fill()) {
            if (!any) {
                return false;
            }
            break;
        }
        any = true;
        const char* start = block_.data() + blockPos_;
        const std::size_t available = blockSize_ - blockPos_;
        const void* feed = std::memchr(start, '\n', available);
        const std::size_t piece = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start)
                                                  : available;
        holdsNul = holdsNul || std::memchr(start, '\0', piece) != nullptr;
        const std::size_t room = text_.size() - kept;
        const std::size_t copied = piece < room ? piece : room;
        std::memcpy(text_.data() + kept, start, copied);
        kept += copied;
        length += piece;
        // An empty piece leaves last alone: a carriage return may end one block and its line feed
        // open the next.
        if (piece != 0) {
            last = start[piece - 1];
        }
        blockPos_ += piece;
        if (feed != nullptr) {
            ++blockPos_; // the line feed
            break;
        }
    }
    // A carriage return before the line feed is part of the line end.
    if (length != 0 && last == '\r') {
        // For 511 characters and a carriage return, kept is 511 and length 512: only length
        // shrinks, and the line is not too long.
        if (kept == length) {
            --kept;
        }
        --length;
    }
    line.text = std::string_view(text_.data(), kept);
    line.number = ++number_;
    line.tooLong = length > text_.size();
    line.holdsNul = holdsNul;
    return true;
}
