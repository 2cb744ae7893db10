// The text forms of a frame: the candump screen line of the host console and
// the candump log line of the bus logger and the trace, printed; the ID#DATA
// form of the console's send and the log line of the replay, parsed.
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

struct ParseCase {
    const char* label;
    const char* word;
    FrameIdForm form;
    FrameTextFault fault;
    CanFrame frame; // when the word is a frame
};

class FrameTextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrameTextParse, ReadsOrNamesTheFault)
{
    const ParseCase& row = GetParam();
    const CanFrame untouched{0x42, 1, {0x99}};
    CanFrame frame = untouched;
    ASSERT_EQ(ParseFrameText(row.word, row.form, frame), row.fault) << FrameTextFaultText(row.fault);
    const CanFrame& want = row.fault == FrameTextFault::None ? row.frame : untouched;
    EXPECT_EQ(frame.id, want.id);
    EXPECT_EQ(frame.dlc, want.dlc);
    EXPECT_EQ(frame.data, want.data);
}

constexpr FrameIdForm kTyped = FrameIdForm::Typed;
constexpr FrameIdForm kLogged = FrameIdForm::Logged;
using F = FrameTextFault;

INSTANTIATE_TEST_SUITE_P(
    Words, FrameTextParse,
    ::testing::Values(
        ParseCase{"Standard", "123#1122AB", kLogged, F::None, {0x123, 3, {0x11, 0x22, 0xAB}}},
        ParseCase{"NoData", "7FF#", kLogged, F::None, {0x7FF, 0, {}}},
        ParseCase{"Extended", "00000800#ff", kLogged, F::None, {0x800, 1, {0xFF}}},
        ParseCase{"LargestExtended", "1FFFFFFF#01", kLogged, F::None, {0x1FFFFFFF, 1, {0x01}}},
        ParseCase{"LengthCodeAbove8", "1ABCDEF0#000000000000000A_C", kLogged, F::None,
                  {0x1ABCDEF0, 12, {0, 0, 0, 0, 0, 0, 0, 0x0A}}},
        ParseCase{"DotsBetweenBytes", "123#11.22.33", kTyped, F::None, {0x123, 3, {0x11, 0x22, 0x33}}},
        ParseCase{"TypedShortId", "5#01", kTyped, F::None, {0x5, 1, {0x01}}},
        ParseCase{"TypedPrefixedId", "0x18FF00AA#", kTyped, F::None, {0x18FF00AA, 0, {}}},
        ParseCase{"NoHash", "123", kTyped, F::NoHash, {}},
        ParseCase{"LoggedShortId", "5#01", kLogged, F::IdWidth, {}},
        ParseCase{"LoggedIdNotHex", "12G#01", kLogged, F::IdNotHex, {}},
        ParseCase{"TypedIdNotHex", "xyz#01", kTyped, F::IdNotHex, {}},
        ParseCase{"EmptyId", "#01", kTyped, F::IdNotHex, {}},
        ParseCase{"StandardIdAbove7FF", "800#", kLogged, F::IdOutOfRange, {}},
        ParseCase{"ExtendedIdAbove1FFFFFFF", "20000000#", kLogged, F::IdOutOfRange, {}},
        ParseCase{"TypedIdAbove1FFFFFFF", "1234567890#11", kTyped, F::IdOutOfRange, {}},
        ParseCase{"TypedIdOfNineDigits", "000000123#11", kTyped, F::IdTooLong, {}},
        ParseCase{"CanFd", "123##1112233", kLogged, F::FdFrame, {}},
        ParseCase{"Remote", "080#R", kLogged, F::RemoteFrame, {}},
        ParseCase{"LengthCodeWithoutEightBytes", "123#1122_9", kLogged, F::LengthCode, {}},
        ParseCase{"LengthCodeOf8", "123#0102030405060708_8", kLogged, F::LengthCode, {}},
        ParseCase{"LengthCodeTwoDigits", "123#0102030405060708_9A", kLogged, F::LengthCode, {}},
        ParseCase{"OddDigits", "123#112", kLogged, F::DataNotPairs, {}},
        ParseCase{"DataNotHex", "123#1G", kTyped, F::DataNotPairs, {}},
        ParseCase{"NineBytes", "123#112233445566778899", kTyped, F::TooManyBytes, {}}),
    LabelOf<ParseCase>);

struct LogLineCase {
    const char* label;
    const char* line;
    LogLineKind kind;
    std::uint64_t micros;
    std::uint32_t id;
    const char* reason; // a piece of the reason of a broken line
};

class LogLineParse : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(LogLineParse, ReadsTheLineOrSaysWhy)
{
    const LogLineCase& row = GetParam();
    LogRecord record;
    const char* reason = nullptr;
    ASSERT_EQ(ParseLogLine(row.line, record, reason), row.kind);
    if (row.kind == LogLineKind::Frame) {
        EXPECT_EQ(record.micros, row.micros);
        EXPECT_EQ(record.frame.id, row.id);
        EXPECT_EQ(reason, nullptr);
    } else if (row.kind == LogLineKind::Broken) {
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(row.reason), std::string::npos) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineParse,
    ::testing::Values(
        LogLineCase{"Frame", "(1436509052.249713) can0 123#1122", LogLineKind::Frame, 1436509052249713, 0x123, ""},
        LogLineCase{"ShortFraction", "(5.5) vcan0 001#", LogLineKind::Frame, 5500000, 0x1, ""},
        LogLineCase{"NanosecondsCut", "(1.123456789) can0 001#", LogLineKind::Frame, 1123456, 0x1, ""},
        LogLineCase{"Direction", "(1000.600000) can0 001#0102 T", LogLineKind::Frame, 1000600000, 0x1, ""},
        LogLineCase{"Blank", "   ", LogLineKind::Blank, 0, 0, ""},
        LogLineCase{"NoTime", "can0 123#11", LogLineKind::Broken, 0, 0, "no time stamp"},
        LogLineCase{"TimeWithoutDot", "(1000) can0 123#11", LogLineKind::Broken, 0, 0, "no time stamp"},
        LogLineCase{"NoInterface", "(1.000000)", LogLineKind::Broken, 0, 0, "no interface name"},
        LogLineCase{"NoFrame", "(1.000000) can0", LogLineKind::Broken, 0, 0, "no frame"},
        LogLineCase{"BrokenFrame", "(1.000000) can0 080#R", LogLineKind::Broken, 0, 0, "remote frames"},
        LogLineCase{"UnknownDirection", "(1.000000) can0 123#11 X", LogLineKind::Broken, 0, 0, "text after"},
        LogLineCase{"TextAfterDirection", "(1.000000) can0 123#11 R x", LogLineKind::Broken, 0, 0,
                    "text after"}),
    LabelOf<LogLineCase>);

// The interface names that a tool writes into a log: a word of the line
// that the replay reads back.
TEST(FrameText, InterfaceNamesThatALogLineCarries)
{
    for (const char* name : {"can0", "vcan0", "a", "kovrane-bus_1.2", "ABCDEFGHIJKLMNO"}) {
        EXPECT_TRUE(IsLogInterfaceName(name)) << name;
        LineBuffer line;
        FormatLogLine(line, CanFrame{0x123, 1, {0x11}}, 1, 0, name);
        LogRecord record;
        const char* reason = nullptr;
        EXPECT_EQ(ParseLogLine(line.View(), record, reason), LogLineKind::Frame) << line.CStr();
    }
    for (const char* name : {"", "can 0", "can\t0", "ABCDEFGHIJKLMNOP", "can0#", "can(0)", "\xE4", "can/0"}) {
        EXPECT_FALSE(IsLogInterfaceName(name)) << name;
    }
}

// What the logger and the trace print, the replay reads back unchanged.
TEST(FrameText, LogLinesReadBackAsPrinted)
{
    for (const CanFrame& frame : {CanFrame{0x000, 0, {}}, CanFrame{0x7FF, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                                  CanFrame{0x1FFFFFFF, 15, {0xFF, 0, 0, 0, 0, 0, 0, 0xEE}}}) {
        LineBuffer line;
        FormatLogLine(line, frame, 1700000000, 123456, "can0");
        LogRecord record;
        const char* reason = nullptr;
        ASSERT_EQ(ParseLogLine(line.View(), record, reason), LogLineKind::Frame) << line.CStr();
        EXPECT_EQ(record.micros, 1700000000123456u);
        EXPECT_EQ(record.frame.id, frame.id);
        EXPECT_EQ(record.frame.dlc, frame.dlc);
        EXPECT_EQ(record.frame.data, frame.data);
    }
}

} // namespace
