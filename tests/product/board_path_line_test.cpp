// The board path, the open line's exports: send, the receive poll loop, the
// receive filter and close.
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

// ---------------------------------------------------------------------------
// Send.

struct TransmitCase {
    std::int32_t transmitResult;
    int sendResult;
};

void PrintTo(const TransmitCase& row, std::ostream* out)
{
    *out << "VCI_TransmitObj gives " << row.transmitResult;
}

class BoardSendResultTest : public BoardPathTest, public ::testing::WithParamInterface<TransmitCase> {};

TEST_P(BoardSendResultTest, IsOneOnlyWhenTheLibraryTakesTheFrame)
{
    OpenLine();
    ScriptNext("VCI_TransmitObj", GetParam().transmitResult);
    EXPECT_EQ(Send(0x181, {0xDE, 0xAD}), GetParam().sendResult);
    EXPECT_EQ(CallsNamed("VCI_TransmitObj").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Results, BoardSendResultTest,
                         ::testing::Values(TransmitCase{1, 1}, TransmitCase{0, 0}, TransmitCase{2, 0},
                                           TransmitCase{-1, 0}),
                         [](const auto& tested) {
                             const std::int32_t v = tested.param.transmitResult;
                             return v < 0 ? "Negative" : "Result" + std::to_string(v);
                         });

// A CANOpen that fails before VCI_ConfigQueue leaves the library loaded and
// the queue handles as the driver started them: a later CANSend names
// transmit queue 0 and a later CANSetReceiveMask receive queue 0, not the
// handles that a complete set-up would have been given.
struct EarlyFailureCase {
    const char* label;
    const char* refusedStep;
};

class BoardQueuesAfterEarlyFailureTest : public BoardPathTest,
                                         public ::testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(BoardQueuesAfterEarlyFailureTest, NameTheStartingQueueZero)
{
    simhub_set_value("board.tx_queue", 0x31);
    simhub_set_value("board.rx_queue", 0x42);
    ScriptNext(GetParam().refusedStep, 0);
    ASSERT_EQ(Open(125), 0);
    ASSERT_TRUE(CallsNamed("VCI_ConfigQueue").empty());

    Send(0x181, {0xDE, 0xAD});
    const std::vector<SimCall> transmits = CallsNamed("VCI_TransmitObj");
    ASSERT_EQ(transmits.size(), 1u);
    EXPECT_EQ(ArgsOf(transmits[0])[0], kStandInBoard);
    EXPECT_EQ(ArgsOf(transmits[0])[1], 0u) << "the transmit queue";

    SetReceiveMask(0x201);
    const std::vector<SimCall> assigns = CallsNamed("VCI_AssignRxQueObj");
    ASSERT_EQ(assigns.size(), 1u);
    EXPECT_EQ(ArgsOf(assigns[0])[1], 0u) << "the receive queue";
}

INSTANTIATE_TEST_SUITE_P(Steps, BoardQueuesAfterEarlyFailureTest,
                         ::testing::Values(EarlyFailureCase{"InitCanRefused", "VCI_InitCan"},
                                           EarlyFailureCase{"SetAccMaskRefused", "VCI_SetAccMask"}),
                         LabelOf<EarlyFailureCase>);

// ---------------------------------------------------------------------------
// Receive.

struct ReadScript {
    std::uint32_t call; // 1-based VCI_ReadQueObj call of the wait
    std::int32_t count;
};

struct ReceiveCase {
    const char* label;
    std::uint32_t wanted;
    std::vector<SimFrame> frames;
    std::vector<ReadScript> scripts;
    int result;
    std::uint32_t reads;
    std::uint32_t length; // when delivered
    Bytes data;           // when delivered: all 8 bytes of the data area
};

class BoardReceiveTest : public BoardPathTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(BoardReceiveTest, DeliversTheFirstFrameOfTheWantedIdentifier)
{
    const ReceiveCase& c = GetParam();
    OpenLine();
    for (const SimFrame& frame : c.frames) {
        Inject(frame);
    }
    for (const ReadScript& script : c.scripts) {
        simhub_script_result("VCI_ReadQueObj", script.count, script.call, 1);
    }
    const Received out = Receive(c.wanted, 1000);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(CallsNamed("VCI_ReadQueObj").size(), c.reads);
    if (c.result == 0) {
        ExpectUntouched(out, c.wanted);
        return;
    }
    EXPECT_EQ(out.identifier, c.wanted);
    EXPECT_EQ(out.length, c.length);
    EXPECT_EQ(Bytes(out.data.begin(), out.data.end()), c.data);
    // Frames of other identifiers are gone from the queue.
    EXPECT_EQ(simhub_port_pending(simhub_library_port(SIM_LIB_BOARD)), 0u);
}

const SimFrame kForeign = MakeFrame(0x100, {0x01, 0x02});

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardReceiveTest,
    ::testing::Values(
        ReceiveCase{"OtherIdentifiersDropped", 0x123, {kForeign, MakeFrame(0x123, {0x11, 0x22, 0x33})}, {}, 1, 2, 3,
                    {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        ReceiveCase{"IdentifierZeroIsNoWildcard", 0, {kForeign, MakeFrame(0, {0xAB})}, {}, 1, 2, 1,
                    {0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        ReceiveCase{"LengthCodeZero", 0x55, {MakeFrameWithDlc(0x55, 0, {9, 9, 9})}, {}, 1, 1, 0,
                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        ReceiveCase{"LengthCodeTwelve", 0x55, {MakeFrameWithDlc(0x55, 12, {1, 2, 3, 4, 5, 6, 7, 8})}, {}, 1, 1, 12,
                    {1, 2, 3, 4, 5, 6, 7, 8}},
        // A negative count while the object still holds the wanted identifier
        // ends the wait.
        ReceiveCase{"NegativeCountBeforeAnyFrame", 0x123, {MakeFrame(0x123, {1})}, {{1, -3}}, 0, 1, 0, {}},
        // After a frame of another identifier it counts as nothing read.
        ReceiveCase{"NegativeCountAfterForeignFrame",
                    0x123,
                    {kForeign, MakeFrame(0x123, {0x11, 0x22, 0x33})},
                    {{2, -3}},
                    1,
                    3,
                    3,
                    {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // A count without a frame delivers the object as the wait prepared it.
        ReceiveCase{"CountWithoutFrame", 0x321, {}, {{1, 1}}, 1, 1, 0,
                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // One poll per ms of the 1000 ms timeout.
        ReceiveCase{"OnlyForeignFramesTimeOut", 0x123, {kForeign, kForeign}, {}, 0, 1000, 0, {}}),
    LabelOf<ReceiveCase>);

// The wait is measured from the tick read on entry, in unsigned 32-bit
// arithmetic; the elapsed time is tested before each poll.
struct ClockCase {
    const char* label;
    void (*setClock)(); // the tick count from the entry of CANReceive on
    std::uint32_t timeout;
    bool frameWaiting;
    int result;
    std::uint32_t reads;
};

class BoardReceiveClockTest : public BoardPathTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(BoardReceiveClockTest, PollsWhileTheElapsedTimeIsAtMostTheTimeout)
{
    const ClockCase& c = GetParam();
    OpenLine();
    if (c.frameWaiting) {
        Inject(MakeFrame(0x42, {7}));
    }
    c.setClock();
    const Received out = Receive(0x42, c.timeout);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(CallsNamed("VCI_ReadQueObj").size(), c.reads);
    if (c.result == 0) {
        ExpectUntouched(out, 0x42);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, BoardReceiveClockTest,
    ::testing::Values(
        // Timeout 0: polls while the tick equals the start tick.
        ClockCase{"ZeroTimeoutPollsWhileTheTickStands",
                  [] {
                      fake_clock::Reset(1000, 1);
                      fake_clock::Script({1000, 1000, 1000, 1000});
                  },
                  0, false, 0, 3},
        // Timeout 0 with the tick already moved at the first measure: no poll.
        ClockCase{"ZeroTimeoutTickMovedBeforeFirstPoll",
                  [] {
                      fake_clock::Reset(1000, 1);
                      fake_clock::Script({1000, 1001});
                  },
                  0, true, 0, 0},
        // A frame that the last poll reads is delivered though the time ran out.
        ClockCase{"FrameOfTheLastPollIsDelivered",
                  [] {
                      fake_clock::Reset(1000, 1);
                      fake_clock::Script({1000, 1000, 1001});
                  },
                  0, true, 1, 1},
        // Entry tick 0xFFFFFFF0, one ms per read: 32 polls across the wrap.
        ClockCase{"TickWrap", [] { fake_clock::Reset(0xFFFFFFF0u, 1); }, 32, false, 0, 32}),
    LabelOf<ClockCase>);

// ---------------------------------------------------------------------------
// The receive filter.

TEST_F(BoardPathTest, ReceiveMaskRestartsTheLineOnlyForANewIdentifier)
{
    OpenLine();
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0), 1); // the filter identifier starts at 0
    EXPECT_EQ(BoardNamesSince(mark), Names{});

    mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x123), 1);
    const std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), kMaskSequence);
    EXPECT_EQ(ArgsOf(calls[0]), (std::vector<std::uint32_t>{kStandInBoard, 0}));
    EXPECT_EQ(ArgsOf(calls[1]), (std::vector<std::uint32_t>{kStandInBoard, 0, 0x123, 0xFFFFFFFF}));
    EXPECT_EQ(ArgsOf(calls[2]), (std::vector<std::uint32_t>{kStandInBoard, kStandInRxQueue, 1, 0x123, 0x7FF}));
    EXPECT_EQ(ArgsOf(calls[3]), (std::vector<std::uint32_t>{kStandInBoard, 0}));

    mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x123), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});

    // The filter identifier outlives CANClose.
    ASSERT_EQ(Close(), 1);
    OpenLine();
    mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x123), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(SetReceiveMask(0), 1);
    EXPECT_EQ(BoardNamesSince(mark), kMaskSequence);
}

struct MaskCase {
    const char* label;
    const char* entry;
    std::int32_t value;
    int result;
    std::size_t callsMade; // of kMaskSequence
};

class BoardReceiveMaskResultTest : public BoardPathTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(BoardReceiveMaskResultTest, ReadsEachResultAsTheFilterNeeds)
{
    const MaskCase& c = GetParam();
    OpenLine();
    ScriptNext(c.entry, c.value);
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x123), c.result);
    EXPECT_EQ(BoardNamesSince(mark), Prefix(kMaskSequence, c.callsMade));

    // Only a successful call takes the identifier as the filter's.
    mark = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x123), 1);
    EXPECT_EQ(BoardNamesSince(mark), c.result == 1 ? Names{} : kMaskSequence);
}

INSTANTIATE_TEST_SUITE_P(Results, BoardReceiveMaskResultTest,
                         ::testing::Values(MaskCase{"Reset0", "VCI_ResetCan", 0, 0, 1},
                                           MaskCase{"Reset2", "VCI_ResetCan", 2, 1, 4},
                                           MaskCase{"ResetNegative", "VCI_ResetCan", -1, 1, 4},
                                           MaskCase{"AccMask0", "VCI_SetAccMask", 0, 0, 2},
                                           MaskCase{"AccMask2", "VCI_SetAccMask", 2, 0, 2},
                                           MaskCase{"AccMaskNegative", "VCI_SetAccMask", -1, 0, 2},
                                           MaskCase{"Assign0", "VCI_AssignRxQueObj", 0, 0, 3},
                                           MaskCase{"Assign2", "VCI_AssignRxQueObj", 2, 1, 4},
                                           MaskCase{"AssignNegative", "VCI_AssignRxQueObj", -1, 1, 4},
                                           MaskCase{"Start0", "VCI_StartCan", 0, 0, 4},
                                           MaskCase{"Start2", "VCI_StartCan", 2, 1, 4},
                                           MaskCase{"StartNegative", "VCI_StartCan", -1, 1, 4}),
                         LabelOf<MaskCase>);

// ---------------------------------------------------------------------------
// Close.

TEST_F(BoardPathTest, CloseCancelsTheBoardFreesTheLibraryAndClosesTheLine)
{
    OpenLine();
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Close(), 1);
    const std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].entry, "VCI_CancelBoard");
    EXPECT_EQ(BoardArg(calls[0]), 2);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);

    mark = simhub_call_count();
    EXPECT_EQ(Send(0x10, {1}), 0);
    EXPECT_EQ(Receive(0x10, 5).result, 0);
    EXPECT_EQ(SetReceiveMask(0x10), 0);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 1);

    // The next open at the same rate runs the whole sequence.
    mark = simhub_call_count();
    OpenLine();
    EXPECT_EQ(BoardNamesSince(mark), kOpenSequence);
}

TEST_F(BoardPathTest, CloseWithoutABoardOnlyFreesTheLibrary)
{
    ScriptNext("VCI_PrepareBoard", 0xFFFF);
    EXPECT_EQ(Open(125), 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 1);
    const std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
}

} // namespace
