// The board path, opening: the open sequence against the board library, its
// bit timing, the library loaded afresh at every CANOpen, and the whole
// CANOpen flow that leads to the board. A set-up step that fails and an entry
// that is missing are rows of the fault sweep's tables, bad arguments rows of
// the bad-input table, the trace lines are in the frame-trace suite.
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
// Opening the board.

// Every call of the open sequence with its arguments; nullopt where the
// argument is an address of the driver's own.
TEST_F(BoardPathTest, OpenPreparesTheProfileBoardAndStartsLineZeroWithTwoQueues)
{
    simhub_set_value("board.handle", 9);
    simhub_set_value("board.tx_queue", 0x31);
    simhub_set_value("board.rx_queue", 0x42);
    OpenLine(125);

    using Args = std::vector<std::optional<std::uint32_t>>;
    const std::vector<std::pair<std::string, Args>> expected{
        {"VCI_PrepareBoard", {kProfileBoardType, kProfileLocation & 0xFFFF, kProfileIrq & 0xFF, 0, 0, 0}},
        {"VCI_InitCan", {9, 0, 0x03, 0x1C, 0}},
        {"VCI_SetAccMask", {9, 0, 0, 0}},
        {"VCI_ConfigQueue", {9, 0, 0, 100, 0, 0, 0, std::nullopt}},
        {"VCI_ConfigQueue", {9, 0, 1, 500, 0, 0, 100, std::nullopt}},
        {"VCI_AssignRxQueObj", {9, 0x42, 1, 0, 0}},
        {"VCI_StartCan", {9, 0}},
    };
    const std::vector<SimCall> calls = CallsOf(SIM_LIB_BOARD);
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].entry, expected[i].first);
        const Args& args = expected[i].second;
        ASSERT_EQ(calls[i].argc, args.size());
        for (std::size_t a = 0; a < args.size(); ++a) {
            if (args[a]) {
                EXPECT_EQ(calls[i].args[a], *args[a]) << "argument " << a;
            }
        }
    }
    // The queue handles that the library filled in address the later calls.
    EXPECT_EQ(Send(0x2A5, {1, 2, 3}), 1);
    const SimCall transmit = CallsNamed("VCI_TransmitObj").at(0);
    EXPECT_EQ(ArgsOf(transmit)[0], 9u);
    EXPECT_EQ(ArgsOf(transmit)[1], 0x31u);
    EXPECT_EQ(ArgsOf(transmit)[2], 0x2A5u);
    EXPECT_EQ(ArgsOf(transmit)[3], 3u);
    EXPECT_EQ(Bytes(transmit.payload, transmit.payload + transmit.payload_size), (Bytes{1, 2, 3}));
    Receive(0x1, 5);
    const SimCall read = CallsNamed("VCI_ReadQueObj").at(0);
    EXPECT_EQ(ArgsOf(read)[0], 9u);
    EXPECT_EQ(ArgsOf(read)[1], 0x42u);
    EXPECT_EQ(ArgsOf(read)[2], 1u);
}

// Board handles start at 0: a prepare that gives 0 has prepared a board, and
// the line is set up on it.
TEST_F(BoardPathTest, APrepareResultOfZeroIsTheBoardOfTheLine)
{
    simhub_set_value("board.handle", 0);
    OpenLine(125);
    EXPECT_EQ(CallNamesOf(SIM_LIB_BOARD), kOpenSequence);
    for (const SimCall& call : CallsOf(SIM_LIB_BOARD)) {
        if (std::string(call.entry) != "VCI_PrepareBoard") {
            EXPECT_EQ(BoardArg(call), 0) << call.entry;
        }
    }
    const std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{}) << "the same rate on the running line needs no board call";
}

struct TimingCase {
    std::uint32_t bitRate;
    std::uint32_t bt0;
    std::uint32_t bt1;
};

std::ostream& operator<<(std::ostream& out, const TimingCase& c)
{
    return out << c.bitRate << " kbit/s";
}

class BoardBitTimingTest : public BoardPathTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(BoardBitTimingTest, InitCanTakesThePairOfTheRate)
{
    OpenLine(GetParam().bitRate);
    const std::vector<SimCall> init = CallsNamed("VCI_InitCan");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args[2], GetParam().bt0);
    EXPECT_EQ(init[0].args[3], GetParam().bt1);
}

INSTANTIATE_TEST_SUITE_P(Rates, BoardBitTimingTest,
                         ::testing::Values(TimingCase{10, 0x67, 0x2F}, TimingCase{20, 0x53, 0x2F},
                                           TimingCase{50, 0x47, 0x2F}, TimingCase{100, 0x43, 0x2F},
                                           TimingCase{125, 0x03, 0x1C}, TimingCase{250, 0x01, 0x1C},
                                           TimingCase{1000, 0x00, 0x14}, TimingCase{500, 0x00, 0x1C},
                                           TimingCase{800, 0x00, 0x1C}, TimingCase{33, 0x00, 0x1C}),
                         [](const auto& tested) { return std::to_string(tested.param.bitRate); });

TEST_F(BoardPathTest, SameRateReopenMakesNoBoardCallAndHoldsOneLoad)
{
    OpenLine(125);
    const std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{});
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 1);

    // One CANClose frees the library: the earlier load was released.
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
}

// The library is loaded by name at every CANOpen and its entry points are
// looked up afresh: a reopen with another file in "VCIDLL" works with that
// file's entry points and releases the earlier one. The board belongs to the
// earlier load: it is cancelled through that library before the load goes,
// and the new library prepares a board of its own.
TEST_F(BoardPathTest, ReopenLoadsTheNamedLibraryAgainAndReleasesTheEarlierLoad)
{
    OpenLine(125);
    UseBoardLibrary(VariantDirectory("vci11un6-no-VCI_TransmitObj") + "\\VCI11UN6.DLL");
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    Names expected{"VCI_CancelBoard"};
    expected.insert(expected.end(), kOpenSequence.begin(), kOpenSequence.end());
    const std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), expected);
    EXPECT_EQ(BoardArg(calls[0]), static_cast<std::int16_t>(kStandInBoard));
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 2);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 1);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 1) << "only the new library's board";
    EXPECT_EQ(Send(0x10, {1}), 0);
    EXPECT_EQ(CallsNamed("VCI_TransmitObj").size(), 0u);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);

    // A reopen whose load fails cancels the board through the earlier load
    // and releases that load all the same.
    UseBoardLibrary("VCI11UN6.DLL");
    OpenLine(125);
    UseBoardLibrary("NOSUCHLIB.DLL");
    mark = simhub_call_count();
    EXPECT_EQ(Open(125), 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);
    EXPECT_EQ(Send(0x10, {1}), 0);
    EXPECT_EQ(SetReceiveMask(0x10), 0);
    EXPECT_EQ(Receive(0x10, 5).result, 0);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{"VCI_CancelBoard"});
}

// A board never outlives the load of the library that holds it. "VCIDLL"
// names a file that does not load, then nothing again: the open between
// gives 0 and cancels the board, so the next one at the same rate prepares
// and starts a board of its own instead of answering by a handle that the
// released library no longer knows.
TEST_F(BoardPathTest, ALoadThatFailsTakesTheBoardWithTheEarlierLoad)
{
    OpenLine(125);
    UseBoardLibrary("MISSING.DLL");
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 0);
    std::vector<SimCall> calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), Names{"VCI_CancelBoard"});
    EXPECT_EQ(BoardArg(calls[0]), static_cast<std::int16_t>(kStandInBoard));
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);

    RemoveBoardLibraryName();
    mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    calls = BoardCallsSince(mark);
    ASSERT_EQ(BoardNamesSince(mark), kOpenSequence);
    EXPECT_EQ(ArgsOf(calls[1]), (std::vector<std::uint32_t>{kStandInBoard, 0, 0x03, 0x1C, 0}));

    // The line works: the frame reaches the library, and CANClose cancels
    // the board and frees the library.
    mark = simhub_call_count();
    EXPECT_EQ(Send(0x10, {1}), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{"VCI_TransmitObj"});
    mark = simhub_call_count();
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), Names{"VCI_CancelBoard"});
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);
}

// An earlier library without VCI_CancelBoard cannot give its board up: the
// board is forgotten with that load, and the next library prepares its own.
TEST_F(BoardPathTest, ALibrarySwitchForgetsABoardThatCannotBeCancelled)
{
    UseBoardLibrary("VCI11UN6_NOCANCEL.DLL");
    OpenLine(125);
    UseBoardLibrary("VCI11UN6.DLL");
    std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(BoardNamesSince(mark), kOpenSequence);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 1);

    mark = simhub_call_count();
    EXPECT_EQ(Send(0x10, {1}), 1);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), (Names{"VCI_TransmitObj", "VCI_CancelBoard"}));
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
}

// ---------------------------------------------------------------------------
// The whole CANOpen flow up to the board.

enum class ChannelLibrary { absent, withoutDevice };

struct FlowCase {
    const char* label;
    ChannelLibrary channel;
    bool hardwareRegistry;
};

class BoardWholeFlowTest : public BoardPathTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(BoardWholeFlowTest, OneCANOpenReachesTheBoardAndEveryExportTakesTheBoardBranch)
{
    const FlowCase& c = GetParam();
    if (c.channel == ChannelLibrary::withoutDevice) {
        simhub_set_present(SIM_LIB_CHANNEL, 1);
        simhub_set_value("vcinpl.devices", 0);
    }
    if (c.hardwareRegistry) {
        AcceptHardwareRegistry();
    }
    OpenLine(125);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), c.channel == ChannelLibrary::withoutDevice ? 1 : 0);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), c.hardwareRegistry ? 1 : 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);

    const Names names = CallNamesOf(SIM_LIB_BOARD);
    ASSERT_EQ(names.size(), kOpenSequence.size());
    const SimCall prepare = CallsOf(SIM_LIB_BOARD).front();
    if (c.hardwareRegistry) {
        EXPECT_STREQ(prepare.entry, "VCI2_PrepareBoard");
        const std::vector<std::uint32_t> args = ArgsOf(prepare);
        ASSERT_EQ(args.size(), 7u);
        EXPECT_EQ(args[0], kEntryBoardType);
        EXPECT_EQ(args[1], kEntryNumber);
        EXPECT_EQ(args[3], sizeof kEntryText - 1);
        EXPECT_EQ((std::vector<std::uint32_t>(args.begin() + 4, args.end())), (std::vector<std::uint32_t>{0, 0, 0}));
        EXPECT_EQ(std::string(prepare.payload, prepare.payload + prepare.payload_size), kEntryText);
    } else {
        EXPECT_STREQ(prepare.entry, "VCI_PrepareBoard");
        EXPECT_EQ(ArgsOf(prepare), (std::vector<std::uint32_t>{kProfileBoardType, kProfileLocation & 0xFFFF,
                                                                kProfileIrq & 0xFF, 0, 0, 0}));
    }
    EXPECT_EQ(Names(names.begin() + 1, names.end()), Names(kOpenSequence.begin() + 1, kOpenSequence.end()));

    const std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Send(0x181, {1}), 1);
    Inject(MakeFrame(0x201, {2}));
    EXPECT_EQ(Receive(0x201, 1000).result, 1);
    EXPECT_EQ(SetReceiveMask(0x201), 1);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(BoardNamesSince(mark), (Names{"VCI_TransmitObj", "VCI_ReadQueObj", "VCI_ResetCan", "VCI_SetAccMask",
                                            "VCI_AssignRxQueObj", "VCI_StartCan", "VCI_CancelBoard"}));
    EXPECT_EQ(simhub_call_count() - mark, BoardCallsSince(mark).size()) << "a call reached another library";
}

INSTANTIATE_TEST_SUITE_P(Flows, BoardWholeFlowTest,
                         ::testing::Values(FlowCase{"NoChannelLibraryProfile", ChannelLibrary::absent, false},
                                           FlowCase{"NoDeviceProfile", ChannelLibrary::withoutDevice, false},
                                           FlowCase{"NoChannelLibraryHardwareRegistry", ChannelLibrary::absent, true},
                                           FlowCase{"NoDeviceHardwareRegistry", ChannelLibrary::withoutDevice, true}),
                         LabelOf<FlowCase>);

} // namespace
