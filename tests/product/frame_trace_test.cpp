// The frame trace of the board path: while "CANMonitor" is on, every send and
// every wait writes one line to the debugger output in three writes (two tabs,
// the label, then the tick count and the bytes); while it is off, nothing is
// written and the clock is not read for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

namespace {

constexpr std::uint32_t kRate = 250;
constexpr char kSendLabel[] = "CANOpen DSP302 Send    : ";
constexpr char kWaitStartLabel[] = "CANOpen DSP302 Receive 1: ";
constexpr char kWaitEndLabel[] = "CANOpen DSP302 Receive 2: ";
constexpr char kReceiveLabel[] = "CANOpen DSP302 Receive : ";

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

void SetMonitor(std::uint32_t value)
{
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", value);
}

// The board path with the profile's defaults, opened with the monitor switch
// as the test sets it.
class FrameTraceTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    }

    // The line is closed, so that no board library stays loaded in the
    // test process.
    void TearDown() override
    {
        if (driver != nullptr) {
            api.close();
        }
        DriverTest::TearDown();
    }

    void OpenWithMonitor(std::uint32_t value)
    {
        SetMonitor(value);
        ASSERT_EQ(Open(kRate), 1);
        debug_output::Clear();
    }

    // Receives the frame injected before, with the wanted identifier.
    std::uint32_t ReceiveInjected(const SimFrame& frame)
    {
        EXPECT_EQ(simhub_inject(SIM_LIB_BOARD, &frame), 1);
        std::uint32_t identifier = frame.id;
        std::uint32_t length = 0;
        std::uint8_t data[8] = {};
        EXPECT_EQ(api.receive(&identifier, &length, data, 1000), 1);
        return length;
    }

    // A receive that finds no frame of the identifier within the timeout.
    int ReceiveNothing(std::uint32_t wanted, std::uint32_t timeoutMs)
    {
        std::uint32_t identifier = wanted;
        std::uint32_t length = 0;
        std::uint8_t data[8] = {};
        return api.receive(&identifier, &length, data, timeoutMs);
    }
};

struct SendCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::uint32_t tick;
    const char* line;
};

class SendTraceTest : public FrameTraceTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTraceTest, WritesTabsLabelAndLine)
{
    OpenWithMonitor(1);
    const SendCase& row = GetParam();
    fake_clock::Script({row.tick});

    EXPECT_EQ(Send(0x181, row.bytes), 1);

    EXPECT_EQ(debug_output::Writes(), (std::vector<std::string>{"\t\t", kSendLabel, row.line}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SendTraceTest,
    ::testing::Values(SendCase{"WorkedExample", {0x01, 0xA0}, 1234, "(1234)  01 A0\n"},
                      SendCase{"NoBytes", {}, 1234, "(1234) \n"},
                      SendCase{"LowAndHighBytes", {0x0A, 0xFF}, 7, "(7)  0A FF\n"},
                      SendCase{"TickZero", {0x00}, 0, "(0)  00\n"},
                      // The longest line: 13 + 24 + 1 characters.
                      SendCase{"LongestLine",
                               {0x00, 0x11, 0x22, 0x33, 0xC4, 0xD5, 0xE6, 0xF7},
                               4294967295u,
                               "(4294967295)  00 11 22 33 C4 D5 E6 F7\n"}),
    LabelOf<SendCase>);

TEST_F(FrameTraceTest, ReceiveTracesTheWaitAndTheDeliveredFrame)
{
    OpenWithMonitor(1);

    EXPECT_EQ(ReceiveInjected(MakeFrame(0x2A5, {0x11, 0x22, 0x3A})), 3u);

    const std::vector<std::string>& writes = debug_output::Writes();
    ASSERT_EQ(writes.size(), 9u) << debug_output::Text();
    const std::regex emptyLine(R"(\(\d+\) \n)");
    const std::regex frameLine(R"(\(\d+\)  11 22 3A\n)");
    EXPECT_EQ(writes[0], "\t\t");
    EXPECT_EQ(writes[1], kWaitStartLabel);
    EXPECT_TRUE(std::regex_match(writes[2], emptyLine)) << writes[2];
    EXPECT_EQ(writes[3], "\t\t");
    EXPECT_EQ(writes[4], kWaitEndLabel);
    EXPECT_TRUE(std::regex_match(writes[5], emptyLine)) << writes[5];
    EXPECT_EQ(writes[6], "\t\t");
    EXPECT_EQ(writes[7], kReceiveLabel);
    EXPECT_TRUE(std::regex_match(writes[8], frameLine)) << writes[8];
}

TEST_F(FrameTraceTest, FrameWithLengthAboveEightIsTracedWithEightBytes)
{
    OpenWithMonitor(1);

    EXPECT_EQ(ReceiveInjected(MakeFrameWithDlc(0x2A5, 12, {1, 2, 3, 4, 5, 6, 7, 8})), 12u);

    const std::vector<std::string>& writes = debug_output::Writes();
    ASSERT_EQ(writes.size(), 9u) << debug_output::Text();
    EXPECT_EQ(writes[7], kReceiveLabel);
    EXPECT_TRUE(std::regex_match(writes[8], std::regex(R"(\(\d+\)  01 02 03 04 05 06 07 08\n)"))) << writes[8];
}

TEST_F(FrameTraceTest, SwitchOffWritesNothingAndReadsNoClock)
{
    // The same receive with the switch on, to know what the trace itself
    // costs in clock reads.
    OpenWithMonitor(1);
    std::uint32_t before = fake_clock::Reads();
    ReceiveInjected(MakeFrame(0x2A5, {0x01}));
    const std::uint32_t readsWithTrace = fake_clock::Reads() - before;
    Close();

    OpenWithMonitor(0);
    before = fake_clock::Reads();
    EXPECT_EQ(Send(0x181, {0x01, 0xA0}), 1);
    EXPECT_EQ(Send(0x181, {}), 1);
    EXPECT_EQ(fake_clock::Reads(), before) << "a send on the board path reads the clock only for its trace";
    ReceiveInjected(MakeFrame(0x2A5, {0x01}));
    EXPECT_EQ(fake_clock::Reads() - before, readsWithTrace - 3) << "one clock read per trace line";
    EXPECT_EQ(ReceiveNothing(0x125, 5), 0) << "a wait that times out";
    EXPECT_TRUE(debug_output::Writes().empty()) << debug_output::Text();
}

// The trace lines of the debugger output as (label, rest of the line).
std::vector<std::pair<std::string, std::string>> TraceLines()
{
    const std::string text = debug_output::Text();
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        for (const char* label : {kSendLabel, kWaitStartLabel, kWaitEndLabel, kReceiveLabel}) {
            const std::string head = std::string("\t\t") + label;
            if (line.rfind(head, 0) == 0) {
                lines.emplace_back(label, line.substr(head.size()));
            }
        }
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A send that the library refuses is traced before the hand-over; a wait that
// delivers a frame writes three lines, one that times out two.
TEST_F(FrameTraceTest, EverySendAndEveryWaitIsTraced)
{
    OpenWithMonitor(1);

    EXPECT_EQ(Send(0x181, {0x11, 0x22, 0x33}), 1);
    simhub_script_result("VCI_TransmitObj", 0, simhub_calls_named("VCI_TransmitObj") + 1, 1);
    EXPECT_EQ(Send(0x182, {0x44}), 0);
    EXPECT_EQ(ReceiveInjected(MakeFrame(0x123, {0xA1, 0xB2, 0xC3})), 3u);
    EXPECT_EQ(ReceiveInjected(MakeFrameWithDlc(0x124, 12, {1, 2, 3, 4, 5, 6, 7, 8})), 12u);
    EXPECT_EQ(ReceiveNothing(0x125, 5), 0);

    const std::vector<std::pair<std::string, std::string>> lines = TraceLines();
    const std::vector<std::string> expectedLabels{kSendLabel,      kSendLabel,      kWaitStartLabel, kWaitEndLabel,
                                                  kReceiveLabel,   kWaitStartLabel, kWaitEndLabel,   kReceiveLabel,
                                                  kWaitStartLabel, kWaitEndLabel};
    std::vector<std::string> labels;
    for (const auto& line : lines) {
        labels.push_back(line.first);
    }
    ASSERT_EQ(labels, expectedLabels);
    // After the tick stamp "(n) ": the bytes, none around a wait.
    const std::vector<std::string> bytes{" 11 22 33", " 44", ") ", ") ", " A1 B2 C3", ") ", ") ",
                                         " 01 02 03 04 05 06 07 08", ") ", ") "};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(EndsWith(lines[i].second, bytes[i])) << i << ": " << lines[i].second;
    }
}

// A wait on a line that does not run (the controller was reset by a mask
// change that then failed) polls nothing, and is still traced as a wait that
// timed out.
TEST_F(FrameTraceTest, AWaitOnALineThatDoesNotRunWritesBothWaitLines)
{
    OpenWithMonitor(1);
    simhub_script_result("VCI_StartCan", 0, simhub_calls_named("VCI_StartCan") + 1, 1);
    EXPECT_EQ(SetReceiveMask(0x123), 0);
    const std::uint32_t reads = simhub_calls_named("VCI_ReadQueObj");

    EXPECT_EQ(ReceiveNothing(0x123, 3000), 0);

    EXPECT_EQ(simhub_calls_named("VCI_ReadQueObj"), reads);
    std::vector<std::string> labels;
    for (const auto& line : TraceLines()) {
        labels.push_back(line.first);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{kWaitStartLabel, kWaitEndLabel}));
}

TEST_F(FrameTraceTest, SwitchTakesEffectAtTheNextOpen)
{
    OpenWithMonitor(1);
    SetMonitor(0);
    EXPECT_EQ(Send(0x181, {0x01}), 1);
    EXPECT_EQ(debug_output::Writes().size(), 3u) << "the switch read by CANOpen still holds";

    ASSERT_EQ(Open(kRate), 1);
    debug_output::Clear();
    EXPECT_EQ(Send(0x181, {0x01}), 1);
    EXPECT_TRUE(debug_output::Writes().empty()) << debug_output::Text();

    SetMonitor(1);
    ASSERT_EQ(Open(kRate), 1);
    debug_output::Clear();
    EXPECT_EQ(Send(0x181, {0x01}), 1);
    EXPECT_EQ(debug_output::Writes().size(), 3u);
}

} // namespace
