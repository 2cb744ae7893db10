// The board path, the held board across CANOpen calls: the same-rate answer,
// the restart after a mask change, a rate change, a held prepare failure
// code, and a library that cannot cancel its board.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/product/board_path_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "harness/scratch_registry.h"

namespace {

using namespace board_path;
// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

// The same-rate answer of 1 stands only while the held board's line runs.
// Each way of leaving a board held whose line does not run at the rate; a
// wait on that line ends at once without a board call, and the next CANOpen
// at that rate cancels the board and sets the line up anew.
enum class NotRunning {
    rateChangeFailed,  // CANOpen(250) cancelled the 125 kbit/s board and failed at VCI_InitCan
    maskChangeFailed,  // CANSetReceiveMask reset the controller and then failed
    maskResetRefused,  // CANSetReceiveMask failed at VCI_ResetCan itself
    firstOpenFailed,   // the first CANOpen ever, at rate 0 (lastBoardRate's start value), failed
};

struct NotRunningCase {
    const char* label;
    NotRunning way;
    std::uint32_t rate; // of the reopen
    std::uint32_t bt0;  // its timing pair
    std::uint32_t bt1;
};

class BoardSameRateTest : public BoardPathTest, public ::testing::WithParamInterface<NotRunningCase> {};

TEST_P(BoardSameRateTest, AnswersOneOnlyForARunningLine)
{
    const NotRunningCase& c = GetParam();
    switch (c.way) {
    case NotRunning::rateChangeFailed:
        OpenLine(125);
        ScriptNext("VCI_InitCan", 0);
        EXPECT_EQ(Open(250), 0);
        break;
    case NotRunning::maskChangeFailed: {
        OpenLine(125);
        ScriptNext("VCI_SetAccMask", 0);
        const std::uint32_t mark = simhub_call_count();
        EXPECT_EQ(SetReceiveMask(0x123), 0);
        EXPECT_EQ(BoardNamesSince(mark), (Names{"VCI_ResetCan", "VCI_SetAccMask"}));
        break;
    }
    case NotRunning::maskResetRefused: {
        OpenLine(125);
        ScriptNext("VCI_ResetCan", 0);
        const std::uint32_t mark = simhub_call_count();
        EXPECT_EQ(SetReceiveMask(0x123), 0);
        EXPECT_EQ(BoardNamesSince(mark), (Names{"VCI_ResetCan"}));
        break;
    }
    case NotRunning::firstOpenFailed:
        ScriptNext("VCI_InitCan", 0);
        EXPECT_EQ(Open(0), 0);
        break;
    }

    // A wait of three seconds on that line: no poll, at once.
    std::uint32_t mark = simhub_call_count();
    const std::uint32_t clockReads = fake_clock::Reads();
    EXPECT_EQ(Receive(0x10, 3000).result, 0);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_LE(fake_clock::Reads() - clockReads, 2u);

    mark = simhub_call_count();
    EXPECT_EQ(Open(c.rate), 1);
    Names expected{"VCI_CancelBoard"};
    expected.insert(expected.end(), kOpenSequence.begin(), kOpenSequence.end());
    const std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), expected);
    EXPECT_EQ(BoardArg(calls[0]), static_cast<std::int16_t>(kStandInBoard));
    EXPECT_EQ(ArgsOf(calls[2]), (std::vector<std::uint32_t>{kStandInBoard, 0, c.bt0, c.bt1, 0}));

    // Now the line runs: the same rate answers without a board call, a frame
    // reaches the library, and CANClose cancels and frees.
    mark = simhub_call_count();
    EXPECT_EQ(Open(c.rate), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(Send(0x10, {1}), 1);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), (Names{"VCI_TransmitObj", "VCI_CancelBoard"}));
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, BoardSameRateTest,
                         ::testing::Values(NotRunningCase{"RateChangeFailed", NotRunning::rateChangeFailed, 125, 0x03, 0x1C},
                                           NotRunningCase{"MaskChangeFailed", NotRunning::maskChangeFailed, 125, 0x03, 0x1C},
                                           NotRunningCase{"MaskResetRefused", NotRunning::maskResetRefused, 125, 0x03, 0x1C},
                                           NotRunningCase{"FirstOpenFailed", NotRunning::firstOpenFailed, 0, 0x00, 0x1C}),
                         LabelOf<NotRunningCase>);

// A mask change that goes through starts a stopped line again, but only on a
// board whose set-up had completed: then a wait delivers and the same rate
// answers 1 without a board call. A board whose set-up stopped short still
// does not run, and the next CANOpen sets it up anew.
struct RestartCase {
    const char* label;
    const char* openFailure; // the set-up step that fails in CANOpen, or null
    bool runs;               // after the mask change that goes through
};

class BoardMaskRestartTest : public BoardPathTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(BoardMaskRestartTest, StartsTheLineAgainOnlyAfterACompleteSetUp)
{
    const RestartCase& c = GetParam();
    if (c.openFailure != nullptr) {
        ScriptNext(c.openFailure, 0);
        EXPECT_EQ(Open(125), 0);
    } else {
        OpenLine(125);
        ScriptNext("VCI_StartCan", 0);
        EXPECT_EQ(SetReceiveMask(0x123), 0);
    }
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x124), 1);
    EXPECT_EQ(BoardNamesSince(mark), kMaskSequence);

    Inject(MakeFrame(0x124, {0x11}));
    mark = simhub_call_count();
    const Received out = Receive(0x124, 3000);
    EXPECT_EQ(out.result, c.runs ? 1 : 0);
    EXPECT_EQ(BoardNamesSince(mark), c.runs ? Names{"VCI_ReadQueObj"} : Names{});

    mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    Names reopen{"VCI_CancelBoard"};
    reopen.insert(reopen.end(), kOpenSequence.begin(), kOpenSequence.end());
    EXPECT_EQ(BoardNamesSince(mark), c.runs ? Names{} : reopen);
}

INSTANTIATE_TEST_SUITE_P(Ways, BoardMaskRestartTest,
                         ::testing::Values(RestartCase{"AfterAFailedMaskChange", nullptr, true},
                                           RestartCase{"AfterAFailedStart", "VCI_StartCan", false},
                                           RestartCase{"AfterAFailedAssign", "VCI_AssignRxQueObj", false}),
                         LabelOf<RestartCase>);

TEST_F(BoardPathTest, RateChangeCancelsWithTheOldHandleAndRunsTheWholeSequence)
{
    OpenLine(125);
    simhub_set_value("board.handle", 7);
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(250), 1);
    Names expected{"VCI_CancelBoard"};
    expected.insert(expected.end(), kOpenSequence.begin(), kOpenSequence.end());
    std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), expected);
    EXPECT_EQ(BoardArg(calls[0]), 2);
    EXPECT_EQ(ArgsOf(calls[2]), (std::vector<std::uint32_t>{7, 0, 0x01, 0x1C, 0}));

    // A failed open does not take its rate as the board's: the next CANOpen at
    // that rate cancels the board that it prepared and opens it anew.
    ScriptNext("VCI_InitCan", 0);
    EXPECT_EQ(Open(500), 0);
    mark = simhub_call_count();
    EXPECT_EQ(Open(500), 1);
    calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), expected);
    EXPECT_EQ(BoardArg(calls[0]), 7);
    EXPECT_EQ(ArgsOf(calls[2]), (std::vector<std::uint32_t>{7, 0, 0x00, 0x1C, 0}));
    mark = simhub_call_count();
    EXPECT_EQ(Open(500), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
}

TEST_F(BoardPathTest, NegativePrepareResultIsHeldUntilAnotherRateCancelsIt)
{
    OpenLine(125);
    ASSERT_EQ(Close(), 1);
    ScriptNext("VCI_PrepareBoard", -5);
    EXPECT_EQ(Open(125), 0);

    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 0);
    EXPECT_EQ(BoardNamesSince(mark), Names{});

    mark = simhub_call_count();
    EXPECT_EQ(Open(250), 1);
    const std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_FALSE(calls.empty());
    EXPECT_STREQ(calls[0].entry, "VCI_CancelBoard");
    EXPECT_EQ(BoardArg(calls[0]), -5);
    EXPECT_EQ(Prefix(BoardNamesSince(mark), 2), (Names{"VCI_CancelBoard", "VCI_PrepareBoard"}));
}

// The rate that a held failure code answers for is the rate of the last
// complete open; before any open has completed, that is rate 0. A failure
// code from the first open is held at 0 and given up at the rate asked for.
TEST_F(BoardPathTest, NegativePrepareResultBeforeAnyCompleteOpenIsHeldAtRateZero)
{
    ScriptNext("VCI_PrepareBoard", -5);
    EXPECT_EQ(Open(125), 0);

    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(0), 0);
    EXPECT_EQ(BoardNamesSince(mark), Names{});

    mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(Prefix(BoardNamesSince(mark), 2), (Names{"VCI_CancelBoard", "VCI_PrepareBoard"}));
}

TEST_F(BoardPathTest, NegativePrepareResultIsHeldUntilCANClose)
{
    OpenLine(125);
    ASSERT_EQ(Close(), 1);
    ScriptNext("VCI_PrepareBoard", -6);
    EXPECT_EQ(Open(125), 0);
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 0);
    EXPECT_EQ(BoardNamesSince(mark), Names{});

    mark = simhub_call_count();
    EXPECT_EQ(Close(), 1);
    const std::vector<SimCall> cancel = BoardCallsSince(mark);
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_STREQ(cancel[0].entry, "VCI_CancelBoard");
    EXPECT_EQ(BoardArg(cancel[0]), -6);

    mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(BoardNamesSince(mark), kOpenSequence);
}

// Without VCI_CancelBoard a held board can be neither given up nor set up
// again: it answers 1 only at the rate of its running line, and every other
// CANOpen 0 without a board call, a wait on a line that does not run ends at
// once, until CANClose frees the library and the next CANOpen prepares
// afresh.
enum class NoCancelHold {
    running,      // the line runs at 125 kbit/s
    startFailed,  // VCI_StartCan failed in CANOpen(125)
    initFailed,   // VCI_InitCan failed in CANOpen(125)
    maskFailed,   // CANSetReceiveMask failed after VCI_ResetCan
    resetRefused, // CANSetReceiveMask failed at VCI_ResetCan
    failureCode,  // the prepare call returned -4
};

struct NoCancelCase {
    const char* label;
    NoCancelHold hold;
    std::uint32_t rate; // of the reopen
    int result;         // of the reopen
    bool runs;          // a wait polls the board
};

class BoardNoCancelTest : public BoardPathTest, public ::testing::WithParamInterface<NoCancelCase> {};

TEST_P(BoardNoCancelTest, AHeldBoardAnswersOneOnlyAtTheRateOfItsRunningLine)
{
    const NoCancelCase& c = GetParam();
    UseBoardLibrary("VCI11UN6_NOCANCEL.DLL");
    switch (c.hold) {
    case NoCancelHold::running:
        OpenLine(125);
        break;
    case NoCancelHold::startFailed:
        ScriptNext("VCI_StartCan", 0);
        EXPECT_EQ(Open(125), 0);
        break;
    case NoCancelHold::initFailed:
        ScriptNext("VCI_InitCan", 0);
        EXPECT_EQ(Open(125), 0);
        break;
    case NoCancelHold::maskFailed:
        OpenLine(125);
        ScriptNext("VCI_AssignRxQueObj", 0);
        EXPECT_EQ(SetReceiveMask(0x123), 0);
        break;
    case NoCancelHold::resetRefused:
        OpenLine(125);
        ScriptNext("VCI_ResetCan", 0);
        EXPECT_EQ(SetReceiveMask(0x123), 0);
        break;
    case NoCancelHold::failureCode:
        ScriptNext("VCI_PrepareBoard", -4);
        EXPECT_EQ(Open(125), 0);
        break;
    }

    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(c.rate), c.result);
    EXPECT_EQ(Open(c.rate), c.result);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(Receive(0x10, 3).result, 0);
    const Names polls = BoardNamesSince(mark);
    EXPECT_EQ(!polls.empty(), c.runs);
    EXPECT_EQ(polls, Names(polls.size(), "VCI_ReadQueObj"));

    mark = simhub_call_count();
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);

    // After CANClose the board is prepared afresh, here at the reopen's rate.
    mark = simhub_call_count();
    OpenLine(c.rate);
    ASSERT_EQ(BoardNamesSince(mark), kOpenSequence);
    EXPECT_EQ(BoardCallsSince(mark)[1].args[2], c.rate == 250 ? 0x01u : 0x03u);
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, BoardNoCancelTest,
    ::testing::Values(NoCancelCase{"RunningSameRate", NoCancelHold::running, 125, 1, true},
                      NoCancelCase{"RunningOtherRate", NoCancelHold::running, 250, 0, true},
                      NoCancelCase{"StartFailed", NoCancelHold::startFailed, 125, 0, false},
                      NoCancelCase{"InitFailedOtherRate", NoCancelHold::initFailed, 250, 0, false},
                      NoCancelCase{"MaskChangeFailed", NoCancelHold::maskFailed, 125, 0, false},
                      NoCancelCase{"MaskResetRefused", NoCancelHold::resetRefused, 125, 0, false},
                      NoCancelCase{"FailureCodeSameRate", NoCancelHold::failureCode, 125, 0, false},
                      NoCancelCase{"FailureCodeOtherRate", NoCancelHold::failureCode, 250, 0, false}),
    LabelOf<NoCancelCase>);

} // namespace
