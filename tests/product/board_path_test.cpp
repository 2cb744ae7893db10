// The board path: the open sequence against the board library, its bit timing,
// the held board across CANOpen calls, send, the receive poll loop, the receive
// filter, close, and the whole CANOpen flow that leads to the board. A set-up
// step that fails and an entry that is missing are rows of the fault sweep's
// tables, bad arguments rows of the bad-input table, the trace lines are in
// the frame-trace suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "harness/scratch_registry.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// What the board stand-in hands out unless told otherwise.
constexpr std::uint32_t kStandInBoard = 2;
constexpr std::uint32_t kStandInRxQueue = 0x22;

// The profile that the tests configure: board type, location and interrupt
// with bits above the ones the prepare call takes.
constexpr std::uint32_t kProfileBoardType = 5;
constexpr std::uint32_t kProfileLocation = 0x1ABCD;
constexpr std::uint32_t kProfileIrq = 0x10F;

// The hardware entry of the hardware-registry stand-in.
constexpr std::uint32_t kEntryBoardType = 0x21;
constexpr std::uint32_t kEntryNumber = 6;
constexpr char kEntryText[] = "Simulated board"; // the stand-in's text of every entry


const Names kOpenSequence{
    "VCI_PrepareBoard", "VCI_InitCan",        "VCI_SetAccMask", "VCI_ConfigQueue",
    "VCI_ConfigQueue",  "VCI_AssignRxQueObj", "VCI_StartCan",
};
const Names kMaskSequence{"VCI_ResetCan", "VCI_SetAccMask", "VCI_AssignRxQueObj", "VCI_StartCan"};

Names Prefix(const Names& names, std::size_t count)
{
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<std::uint32_t> ArgsOf(const SimCall& call)
{
    return {call.args, call.args + call.argc};
}

// The board calls recorded from position `mark` of the whole record on.
std::vector<SimCall> BoardCallsSince(std::uint32_t mark)
{
    std::vector<SimCall> calls;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = mark; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && call.lib == SIM_LIB_BOARD) {
            calls.push_back(call);
        }
    }
    return calls;
}

Names BoardNamesSince(std::uint32_t mark)
{
    Names names;
    for (const SimCall& call : BoardCallsSince(mark)) {
        names.emplace_back(call.entry);
    }
    return names;
}

std::int16_t BoardArg(const SimCall& call)
{
    return static_cast<std::int16_t>(call.args[0]);
}

std::uint32_t CallsSoFar(const char* entry)
{
    return simhub_calls_named(entry);
}

// Makes the next call of that entry return the value.
void ScriptNext(const char* entry, std::int32_t value)
{
    simhub_script_result(entry, value, CallsSoFar(entry) + 1, 1);
}

struct Received {
    int result = -1;
    std::uint32_t identifier = 0;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
};

constexpr std::uint32_t kUntouchedLength = 0x77;
constexpr std::uint8_t kUntouchedByte = 0xAA;

class BoardPathTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        simhub_set_present(SIM_LIB_REGISTRY, 0);
        SetProfile();
    }

    void TearDown() override
    {
        DriverTest::TearDown();
        // A test that leaves the board library loaded must not hand its board
        // to the next test of this process.
        FreeLeftLoads({"VCI11UN6.DLL", "VCI11UN6_NOCANCEL.DLL"});
    }

    static void SetProfile()
    {
        scratch_registry::SetText(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", "2");
        const std::string profile = kToolProfilesPrefix + "2";
        scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "Boardtype", kProfileBoardType);
        scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "Location", kProfileLocation);
        scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "IRQ", kProfileIrq);
    }

    static void UseBoardLibrary(const std::string& file)
    {
        scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", file);
    }

    static void RemoveBoardLibraryName()
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHostDriverKey.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(key, "VCIDLL"), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The hardware-registry library present, accepted and with a default entry.
    static void AcceptHardwareRegistry()
    {
        simhub_set_present(SIM_LIB_REGISTRY, 1);
        scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
        simhub_set_value("xat.default_entry", static_cast<std::int32_t>(kEntryNumber));
        simhub_set_value("xat.board_type", static_cast<std::int32_t>(kEntryBoardType));
    }

    void OpenLine(std::uint32_t bitRate = 125) { ASSERT_EQ(Open(bitRate), 1); }

    static void Inject(const SimFrame& frame) { ASSERT_EQ(simhub_inject(SIM_LIB_BOARD, &frame), 1); }

    Received Receive(std::uint32_t wanted, std::uint32_t timeoutMs)
    {
        Received out;
        out.identifier = wanted;
        out.length = kUntouchedLength;
        out.data.fill(kUntouchedByte);
        out.result = api.receive(&out.identifier, &out.length, out.data.data(), timeoutMs);
        return out;
    }
};

void ExpectUntouched(const Received& out, std::uint32_t wanted)
{
    EXPECT_EQ(out.identifier, wanted);
    EXPECT_EQ(out.length, kUntouchedLength);
    for (std::uint8_t byte : out.data) {
        EXPECT_EQ(byte, kUntouchedByte);
    }
}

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
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_REGISTRY), c.hardwareRegistry ? 1 : 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 0);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_REGISTRY), 0);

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
