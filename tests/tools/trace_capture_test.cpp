// The trace capture's parts in-process: the driver's lines parsed and joined
// from their three writes, the shared debugger-output buffer taken and found
// held, and the host console's in-process capture that lets each line go on
// to that buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/debug_output_capture.h"
#include "trace/debug_output_listener.h"
#include "trace/trace_line.h"

namespace {

struct ParseCase {
    const char* text;
    bool parsed;
    TraceKind kind;
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;
};

class TraceLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TraceLineParse, TakesTheDriversLinesOnly)
{
    const ParseCase& c = GetParam();
    TraceLine line;
    ASSERT_EQ(ParseTraceLine(c.text, line), c.parsed) << c.text;
    if (!c.parsed) {
        return;
    }
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.tick, c.tick);
    const std::size_t kept = c.bytes.size() < 8 ? c.bytes.size() : 8;
    EXPECT_EQ(line.byteCount, c.bytes.size());
    EXPECT_EQ(line.frame.dlc, kept);
    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(line.frame.data[i], c.bytes[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineParse,
    ::testing::Values(ParseCase{"\t\tCANOpen DSP302 Send    : (1234)  01 A0", true, TraceKind::Send, 1234, {0x01, 0xA0}},
                      ParseCase{"\t\tCANOpen DSP302 Receive 1: (7) ", true, TraceKind::WaitStart, 7, {}},
                      ParseCase{"CANOpen DSP302 Receive 2: (4294967295) ", true, TraceKind::WaitEnd, 4294967295u, {}},
                      ParseCase{"\t\tCANOpen DSP302 Receive : (9)  00 11 22 33 44 55 66 77", true, TraceKind::Receive,
                                9, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
                      ParseCase{"\t\tCANOpen DSP302 Send    : (1)  01 02 03 04 05 06 07 08 09 0A", true,
                                TraceKind::Send, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      ParseCase{"\t\tCANOpen DSP302 Send    : (4294967296) ", false, TraceKind::Send, 0, {}},
                      ParseCase{"\t\tCANOpen DSP302 Send    : (12)  0a", false, TraceKind::Send, 0, {}},
                      ParseCase{"\t\tCANOpen DSP302 Send    : 12 01", false, TraceKind::Send, 0, {}},
                      ParseCase{"CANOpen DSP302 Sent    : (1) ", false, TraceKind::Send, 0, {}},
                      ParseCase{"err:module:import_dll Library X not found", false, TraceKind::Send, 0, {}}));

TEST(TraceLineJoining, JoinsTheThreeWritesOfEachWriterApart)
{
    TraceLineJoiner joiner;
    std::vector<std::pair<DWORD, std::string>> lines;
    const auto sink = [&](DWORD pid, std::string_view text) { lines.emplace_back(pid, std::string(text)); };
    joiner.Take(10, "\t\t", sink);
    joiner.Take(20, "\t\t", sink);
    joiner.Take(10, "CANOpen DSP302 Send    : ", sink);
    joiner.Take(20, "CANOpen DSP302 Receive 1: ", sink);
    joiner.Take(20, "(5) \n", sink);
    joiner.Take(10, "(4)  01\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<DWORD, std::string>{20, "\t\tCANOpen DSP302 Receive 1: (5) "}));
    EXPECT_EQ(lines[1], (std::pair<DWORD, std::string>{10, "\t\tCANOpen DSP302 Send    : (4)  01"}));

    // More writers than it keeps: the oldest unfinished line gives way; a
    // line longer than its capacity comes in pieces. Nothing is written out
    // of bounds either way.
    lines.clear();
    for (DWORD pid = 100; pid < 100 + 2 * TraceLineJoiner::kWriters; ++pid) {
        joiner.Take(pid, "x", sink);
    }
    joiner.Take(1, std::string(TraceLineJoiner::kLineCapacity + 5, 'y') + "\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second.size(), TraceLineJoiner::kLineCapacity);
    EXPECT_EQ(lines[1].second.size(), 5u);
}

std::vector<std::string> captured;

void Keep(std::string_view line) { captured.emplace_back(line); }

TEST(DebugOutputBuffer, TheConsolesCaptureLetsEachLineGoOnToTheBuffer)
{
    DebugOutputListener listener;
    ASSERT_EQ(listener.Start(false), ListenStart::Listening);
    {
        DebugOutputListener second;
        EXPECT_EQ(second.Start(false), ListenStart::Held);
    }
    captured.clear();
    StartDebugOutputCapture(Keep);
    OutputDebugStringA("first line\n");
    DWORD pid = 0;
    std::string text;
    ASSERT_TRUE(listener.Next(5000, pid, text));
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(text, "first line\n");
    OutputDebugStringA("second\n");
    ASSERT_TRUE(listener.Next(5000, pid, text));
    EXPECT_EQ(text, "second\n");
    StopDebugOutputCapture();
    EXPECT_EQ(captured, (std::vector<std::string>{"first line", "second"}));
    EXPECT_FALSE(listener.Next(0, pid, text));
}

} // namespace
