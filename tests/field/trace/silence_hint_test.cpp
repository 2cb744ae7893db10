// Why kovrane-trace saw no line: with "CANMonitor" on and every host of the
// driver on the channel path, that one reason; in every other case the
// general list. And the hosts found as they are: this process, with the line
// open on the channel path through the stand-ins.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "field/loader/driver_library.h"
#include "field/trace/silence_hint.h"
#include "harness/child_process.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

constexpr char kGeneral[] = "The driver traces only the board path\n  and only while \"CANMonitor\"";

struct HintCase {
    const char* label;
    SilenceFacts facts;
    const char* text; // the whole text, or kGeneral for the general list
};

class SilenceHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(SilenceHint, SaysTheOneReasonThatHoldsElseTheGeneralList)
{
    const HintCase& c = GetParam();
    const std::string text = ExplainSilence(c.facts);
    if (c.text == kGeneral) {
        EXPECT_NE(text.find(kGeneral), std::string::npos) << text;
        EXPECT_EQ(text.find("the channel path writes no trace lines"), std::string::npos) << text;
    } else {
        EXPECT_EQ(text, c.text);
    }
}

const DriverHost kChannelHost{7, "host.exe", true};
const DriverHost kBoardHost{9, "other.exe", false};

INSTANTIATE_TEST_SUITE_P(
    Facts, SilenceHint,
    ::testing::Values(
        HintCase{"MonitorOnChannelPath", {true, {kChannelHost}, false, 0},
                 "kovrane-trace: no trace line of KOVRANE.dll was seen: process 7 (host.exe) has its line open on the "
                 "channel path (vcinpl.dll), and the channel path writes no trace lines.\n"},
        HintCase{"PidOfTheChannelHost", {true, {kBoardHost, kChannelHost}, false, 7},
                 "kovrane-trace: process 7 wrote no trace line of KOVRANE.dll.\n"
                 "kovrane-trace: no trace line of KOVRANE.dll was seen: process 7 (host.exe) has its line open on the "
                 "channel path (vcinpl.dll), and the channel path writes no trace lines.\n"},
        HintCase{"MonitorOff", {false, {kChannelHost}, false, 0}, kGeneral},
        HintCase{"BoardPath", {true, {kBoardHost}, false, 0}, kGeneral},
        HintCase{"OneHostOnEachPath", {true, {kChannelHost, kBoardHost}, false, 0}, kGeneral},
        HintCase{"NoHost", {true, {}, true, 0}, kGeneral}),
    LabelOf<HintCase>);

TEST(SilenceHint, FindsThisProcessOnTheChannelPath)
{
    SetDllDirectoryA(StandInDirectory().c_str());
    DriverLibrary driver;
    LineBuffer error;
    ASSERT_TRUE(LoadDriverLibrary(DriverPath().c_str(), driver, error)) << error.CStr();
    ASSERT_EQ(driver.open(125), 1);
    bool found = false;
    for (const DriverHost& host : FindDriverHosts()) {
        if (host.pid == GetCurrentProcessId()) {
            found = true;
            EXPECT_TRUE(host.channelPath);
            EXPECT_EQ(host.exeName, "field_trace_test.exe");
        }
    }
    driver.close();
    FreeDriverLibrary(driver);
    SetDllDirectoryA(nullptr);
    EXPECT_TRUE(found);
}

} // namespace
