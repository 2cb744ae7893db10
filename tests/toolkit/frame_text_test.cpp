// The two text forms of a frame: the candump screen line of the host console
// and the candump log line of the bus logger.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/frame_text.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

struct TextCase {
    const char* label;
    CanFrame frame;
    const char* screen;
    const char* log;
};

class FrameTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FrameTextTest, Formats)
{
    LineBuffer line;
    FormatFrameLine(line, GetParam().frame, "can0", nullptr);
    EXPECT_EQ(line.View(), GetParam().screen);
    FormatLogLine(line, GetParam().frame, 1436509052, 249713, "can0");
    EXPECT_EQ(line.View(), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTextTest,
    ::testing::Values(
        TextCase{"Standard", {0x123, 3, {0x11, 0x22, 0xAB}}, "can0  123   [3]  11 22 AB",
                 "(1436509052.249713) can0 123#1122AB"},
        TextCase{"NoData", {0x005, 0, {}}, "can0  005   [0]", "(1436509052.249713) can0 005#"},
        TextCase{"LargestStandard", {0x7FF, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, "can0  7FF   [8]  01 02 03 04 05 06 07 08",
                 "(1436509052.249713) can0 7FF#0102030405060708"},
        TextCase{"Extended", {0x800, 1, {0xFF}}, "can0  00000800   [1]  FF", "(1436509052.249713) can0 00000800#FF"},
        TextCase{"LongDlc", {0x1ABCDEF0, 12, {0, 0, 0, 0, 0, 0, 0, 0x0A}},
                 "can0  1ABCDEF0   [12]  00 00 00 00 00 00 00 0A",
                 "(1436509052.249713) can0 1ABCDEF0#000000000000000A_C"}),
    LabelOf<TextCase>);

TEST(FrameText, DirectionColumnAndEarlyTimes)
{
    LineBuffer line;
    FormatFrameLine(line, CanFrame{0x605, 2, {0x40, 0x08}}, "can1", "TX");
    EXPECT_EQ(line.View(), "can1  TX  605   [2]  40 08");
    FormatLogLine(line, CanFrame{0x1, 0, {}}, 0, 5, "vcan0");
    EXPECT_EQ(line.View(), "(0.000005) vcan0 001#");
}

TEST(LineBuffer, NeverWritesPastItsEnd)
{
    LineBuffer line;
    const std::string longText(LineBuffer::kCapacity * 2, 'x');
    line.Append(longText);
    EXPECT_EQ(line.View().size(), LineBuffer::kCapacity - 1);
    EXPECT_TRUE(line.Truncated());
    line.Clear();
    line.Format("%s", longText.c_str());
    EXPECT_EQ(line.View().size(), LineBuffer::kCapacity - 1);
    EXPECT_TRUE(line.Truncated());
}

} // namespace
