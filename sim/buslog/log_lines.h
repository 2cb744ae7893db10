// The lines of a log file as the replay reads them: through one bounded
// buffer, in large reads, each line cut at its line feed (a carriage return
// before it dropped). A line longer than the line capacity, or one that holds
// a NUL byte anywhere (also past the capacity), is a broken line whatever
// else it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

inline constexpr std::size_t kLogLineCapacity = 511; // characters of a line that the replay reads

struct LogLine {
    std::string_view text; // the line without its line end; cut at the capacity when too long
    std::uint32_t number = 0;
    bool tooLong = false;
    bool holdsNul = false;
};

class LogLines {
public:
    explicit LogLines(std::FILE* file) : file_(file) {}
    // The next line; false at the end of the file (a last line without a
    // line feed is a line too) or after a read error (Failed()).
    bool Next(LogLine& line);
    bool Failed() const { return failed_; }

private:
    bool Fill();

    std::FILE* file_;
    std::array<char, 64 * 1024> block_{};
    std::size_t blockSize_ = 0;
    std::size_t blockPos_ = 0;
    std::array<char, kLogLineCapacity> text_{};
    std::uint32_t number_ = 0;
    bool failed_ = false;
};
