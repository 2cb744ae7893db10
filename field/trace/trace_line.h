// The driver's trace lines as a viewer receives them: each line comes in
// three writes of one process (two tabs, the label, then "(tick)" with the
// data bytes and a line feed), which are joined per process and parsed.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/can_frame.h"

enum class TraceKind { Send, WaitStart, WaitEnd, Receive };

struct TraceLine {
    TraceKind kind = TraceKind::Send;
    std::uint32_t tick = 0;
    CanFrame frame{}; // Send and Receive: the traced bytes (identifier 0: the trace carries none)
    std::uint32_t byteCount = 0; // as traced; the frame keeps the first 8
};

// text: one whole line without its line feed. False when it is none of the
// driver's four trace lines.
bool ParseTraceLine(std::string_view text, TraceLine& line);

// The driver's first write of each trace line.
inline constexpr std::string_view kTraceLineStart = "\t\t";

// Joins the pieces of each writer into lines. Bounded: at most kWriters
// writers with a line in progress, each line at most kLineCapacity
// characters (a longer one is handed over in pieces). The driver begins each
// line with a write of its own (kTraceLineStart): text that the process
// wrote before it without a line feed is handed over as a line of its own
// then, so that it cannot run into the driver's line.
class TraceLineJoiner {
public:
    static constexpr std::size_t kWriters = 32;
    static constexpr std::size_t kLineCapacity = 512;

    // Calls sink(pid, line) for each line that the piece completes.
    template <typename Sink>
    void Take(DWORD pid, std::string_view piece, Sink&& sink)
    {
        Writer& writer = Find(pid);
        if (piece == kTraceLineStart && writer.length > 0) {
            sink(pid, std::string_view(writer.text.data(), writer.length));
            writer.length = 0;
        }
        for (const char c : piece) {
            if (c == '\n') {
                sink(pid, std::string_view(writer.text.data(), writer.length));
                writer.length = 0;
                continue;
            }
            if (writer.length == writer.text.size()) {
                sink(pid, std::string_view(writer.text.data(), writer.length));
                writer.length = 0;
            }
            writer.text[writer.length++] = c;
        }
    }

private:
    struct Writer {
        DWORD pid = 0;
        std::uint64_t lastUse = 0;
        std::size_t length = 0;
        std::array<char, kLineCapacity> text{};
    };

    Writer& Find(DWORD pid);

    std::array<Writer, kWriters> writers_{};
    std::uint64_t uses_ = 0;
};
