// Where the node's control commands come from: the lines of a --script file
// first, then the lines typed on standard input (read by a thread of its
// own, unless standard input is ignored). Lines are bounded; a longer line is
// reported and dropped.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/line_buffer.h"

inline constexpr std::size_t kMaxControlLine = 256;

class ControlInput {
public:
    ControlInput();
    ~ControlInput();
    ControlInput(const ControlInput&) = delete;
    ControlInput& operator=(const ControlInput&) = delete;

    // Reads the script; false with a message when it cannot be read.
    bool LoadScript(const char* path, LineBuffer& error);
    // Starts the thread that reads standard input.
    void WatchStandardInput();

    // The next line, script lines first; false when none is waiting.
    bool Next(std::string& line);
    // Every line is taken: the script's, and standard input ended (or is ignored).
    bool Exhausted();

    // For the input thread.
    void PushTyped(std::string_view line);
    void EndTyped() { typedEnded_ = true; }

private:
    static constexpr std::size_t kTypedDepth = 64;

    std::vector<std::string> script_;
    std::size_t scriptNext_ = 0;
    CRITICAL_SECTION lock_;
    std::array<std::array<char, kMaxControlLine>, kTypedDepth> typed_{};
    std::array<std::size_t, kTypedDepth> typedLength_{};
    std::size_t typedHead_ = 0;
    std::size_t typedCount_ = 0;
    std::atomic<bool> typedEnded_{true};
    HANDLE thread_ = nullptr;
};
