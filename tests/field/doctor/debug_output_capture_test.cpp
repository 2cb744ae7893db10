// The host console's --trace: debugger output written with OutputDebugStringA
// is caught in-process and handed over line by line, however many writes
// make up a line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/doctor/debug_output_capture.h"

namespace {

std::vector<std::string> lines;

void Collect(std::string_view line) { lines.emplace_back(line); }

class DebugOutputCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines.clear();
        StartDebugOutputCapture(Collect);
    }
    void TearDown() override { StopDebugOutputCapture(); }
};

TEST_F(DebugOutputCaptureTest, JoinsTheWritesOfOneLine)
{
    // The driver's trace writes each line in three pieces.
    OutputDebugStringA("\t\t");
    OutputDebugStringA("CANOpen DSP302 Send    : ");
    EXPECT_TRUE(lines.empty());
    OutputDebugStringA("(1234)  01 A0\n");
    OutputDebugStringA("second\nthird\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"\t\tCANOpen DSP302 Send    : (1234)  01 A0", "second", "third"}));
}

TEST_F(DebugOutputCaptureTest, HandsOverAnUnfinishedLineWhenStopped)
{
    OutputDebugStringA("no line feed");
    StopDebugOutputCapture();
    EXPECT_EQ(lines, (std::vector<std::string>{"no line feed"}));
    OutputDebugStringA("not caught\n");
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DebugOutputCaptureTest, CutsAnOverlongLineIntoPieces)
{
    const std::string longLine(1000, 'x');
    OutputDebugStringA((longLine + "\n").c_str());
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    for (const std::string& piece : lines) {
        joined += piece;
    }
    EXPECT_EQ(joined, longLine);
}

} // namespace
