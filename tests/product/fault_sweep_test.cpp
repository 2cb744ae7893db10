// Every vendor call that an open sequence or an operation makes fails in turn,
// with each failure value that the driver tells apart, and every library and
// entry point goes missing in turn. In each case the export gives the result
// that the driver's rules give, and after CANClose the stand-ins hold no load
// and no open object, except in the cases named in the tables: there the
// driver keeps something on purpose, or the vendor library refused to let go.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "harness/open_route.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

constexpr std::uint32_t kRate = 125;
constexpr std::uint32_t kFrameId = 0x2A5;
constexpr std::uint32_t kOtherFilterId = 0x123; // differs from the filter that an open leaves (0)
constexpr std::uint32_t kLengthSentinel = 0xDEAD;
constexpr std::uint8_t kDataSentinel = 0x5C;

// What stays behind after CANClose on purpose, and why.
enum class LeftBehind {
    nothing,
    // A set-up step of the board open failed: the prepared board is kept
    // (nothing is undone) until CANClose cancels it. Checked before CANClose;
    // after it nothing is left.
    boardUntilClose,
    // The vendor library refused a close (the driver ignores close results):
    // that one object stays with the library.
    enumeratorRefused,
    deviceRefused,
    controllerRefused,
    channelRefused,
    boardRefused,
    // The board library lacks VCI_CancelBoard: CANClose frees it without a
    // cancel, so the board that it prepared stays counted.
    boardWithoutCancel,
};

// A failure value as part of a test name: 2, m1, x80000001.
std::string ValueName(std::int32_t value)
{
    char text[16];
    if (value < 0 && value > -0x10000) {
        std::snprintf(text, sizeof text, "m%d", -value);
    } else if (value >= 0 && value < 0x10000) {
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        std::snprintf(text, sizeof text, "x%08X", static_cast<unsigned>(value));
    }
    return text;
}

class FaultSweepTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        // Loads that a case keeps on purpose must not reach the next test.
        FreeLeftLoads({"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL", "VCI11UN6_NOCANCEL.DLL"});
    }

    // Makes the next `times` calls of the entry (0: all further calls),
    // counted from now, return the value without doing their work.
    static void FailFromNow(const char* entry, std::int32_t value, std::uint32_t times = 1)
    {
        simhub_script_result(entry, value, simhub_calls_named(entry) + 1, times);
    }

    int Receive(std::uint32_t& identifier, std::uint32_t& length, std::array<std::uint8_t, 8>& data,
                std::uint32_t timeoutMs)
    {
        return api.receive(&identifier, &length, data.data(), timeoutMs);
    }

    // A matching frame waits on the active path; the wait ends by its timeout
    // unless the frame is delivered.
    int ReceiveWithFrameWaiting(OpenRoute path)
    {
        const SimFrame frame = MakeFrame(kFrameId, {0x11, 0x22, 0x33});
        EXPECT_EQ(simhub_inject(RouteLibrary(path), &frame), 1);
        std::uint32_t identifier = kFrameId;
        std::uint32_t length = kLengthSentinel;
        std::array<std::uint8_t, 8> data;
        data.fill(kDataSentinel);
        const int result = Receive(identifier, length, data, 5);
        if (result == 0) {
            // A receive that delivers nothing leaves the outputs as they were.
            EXPECT_EQ(identifier, kFrameId);
            EXPECT_EQ(length, kLengthSentinel);
            for (const std::uint8_t byte : data) {
                EXPECT_EQ(byte, kDataSentinel);
            }
        }
        return result;
    }

    // The objects that the stand-ins count as open, by kind.
    static std::array<int, SIM_OBJ_COUNT> OpenObjects()
    {
        std::array<int, SIM_OBJ_COUNT> open{};
        for (int object = 0; object < SIM_OBJ_COUNT; ++object) {
            open[object] = simhub_objects_open(object);
        }
        return open;
    }

    // After CANClose: no library loaded and no object open, but for what the
    // case keeps.
    static void ExpectNothingLeftBut(LeftBehind leftBehind)
    {
        std::array<int, SIM_OBJ_COUNT> objects{};
        std::array<int, SIM_LIB_COUNT> loaded{};
        switch (leftBehind) {
        case LeftBehind::nothing:
        case LeftBehind::boardUntilClose:
            break;
        case LeftBehind::enumeratorRefused:
            objects[SIM_OBJ_ENUMERATOR] = 1;
            break;
        case LeftBehind::deviceRefused:
            objects[SIM_OBJ_DEVICE] = 1;
            break;
        case LeftBehind::controllerRefused:
            objects[SIM_OBJ_CONTROLLER] = 1;
            break;
        case LeftBehind::channelRefused:
            objects[SIM_OBJ_CHANNEL] = 1;
            break;
        case LeftBehind::boardRefused:
        case LeftBehind::boardWithoutCancel:
            objects[SIM_OBJ_BOARD] = 1;
            break;
        }
        EXPECT_EQ(OpenObjects(), objects) << "open objects: enumerator, device, controller, channel, board";
        for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
            EXPECT_EQ(simhub_library_loaded(lib), loaded[lib]) << "library " << lib;
        }
    }

    // A line that did not open sends nothing; one that did sends.
    void ExpectSendMatchesOpen(int openResult) { EXPECT_EQ(Send(0x100, {1, 2}), openResult); }

    // The close, then the leak check; a board kept until the close is there
    // before it.
    void CloseAndExpectNothingLeftBut(LeftBehind leftBehind)
    {
        if (leftBehind == LeftBehind::boardUntilClose) {
            EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 1) << "the prepared board is held until CANClose";
        }
        EXPECT_EQ(Close(), 1);
        ExpectNothingLeftBut(leftBehind);
    }
};

// ---------------------------------------------------------------------------
// Open sequences: each vendor call fails in turn. The one table of open
// failures: each row checks the result, the calls up to the failing step, the
// next CANOpen at the same rate, and what is left after CANClose.

// The calls of a complete open, in order, on the library of the path.
const std::vector<std::string> kChannelSequence{
    "vciInitialize",  "vciEnumDeviceOpen",    "vciEnumDeviceNext",    "vciEnumDeviceClose",
    "vciDeviceOpen",  "canControlOpen",       "canControlInitialize", "canControlStart",
    "canChannelOpen", "canChannelInitialize", "canChannelActivate",
};

std::vector<std::string> OpenSequence(OpenRoute path)
{
    if (path == OpenRoute::channel) {
        return kChannelSequence;
    }
    return {path == OpenRoute::boardRegistry ? "VCI2_PrepareBoard" : "VCI_PrepareBoard",
            "VCI_InitCan",
            "VCI_SetAccMask",
            "VCI_ConfigQueue",
            "VCI_ConfigQueue",
            "VCI_AssignRxQueObj",
            "VCI_StartCan"};
}

// The calls of one library recorded from position `mark` of the record on.
std::vector<std::string> NamesSince(int lib, std::uint32_t mark)
{
    std::vector<std::string> names;
    for (std::uint32_t i = mark; i < simhub_call_count(); ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) == 1 && call.lib == lib) {
            names.emplace_back(call.entry);
        }
    }
    return names;
}

const std::array<int, 4> kChannelObjects{SIM_OBJ_ENUMERATOR, SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL};

// What the next CANOpen at the same rate does after the faulty one.
enum class Reopen {
    none,        // the faulty open opened the line: not tried again
    channel,     // the whole channel sequence, and the line opens
    heldAnswer,  // the held prepare failure code answers 0 without a board call
    fresh,       // no board is held: the whole board sequence
    cancelFresh, // the held board's line never started: cancelled, then the whole board sequence
};

struct OpenFault {
    OpenRoute path;
    const char* entry;
    std::uint32_t nth; // which call of the entry in this CANOpen fails
    std::int32_t value;
    int openResult;
    LeftBehind leftBehind;
    Reopen reopen;
};

std::ostream& operator<<(std::ostream& out, const OpenFault& fault)
{
    return out << OpenRouteName(fault.path) << " " << fault.entry << " #" << fault.nth << " = " << fault.value;
}

struct OpenStep {
    OpenRoute path;
    const char* entry;
    std::uint32_t nth;
    int openResult;
    LeftBehind leftBehind;
    Reopen reopen;
};

// The channel library: 0 is success, any other value failure.
constexpr std::array<std::int32_t, 3> kChannelFailures{1, -1, static_cast<std::int32_t>(0x80000001u)};
// The board library's set-up calls succeed only with exactly 1.
constexpr std::array<std::int32_t, 3> kBoardSetUpFailures{0, 2, -1};
// A prepare call gives a signed 16-bit handle: negative is a failure code,
// which the board holds, 0xFFFF (-1) means no board.
constexpr std::array<std::int32_t, 3> kPrepareFailureCodes{-3, -5, -32768};
constexpr std::array<std::int32_t, 2> kPrepareNoBoard{-1, 0xFFFF};
// The hardware-registry library: the version check accepts with 0 alone; the
// two reading calls are not looked at.
constexpr std::array<std::int32_t, 2> kRegistryFailures{1, -1};

constexpr std::array<OpenStep, 11> kChannelOpenSteps{{
    {OpenRoute::channel, "vciInitialize", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "vciEnumDeviceOpen", 1, 0, LeftBehind::nothing, Reopen::channel},
    // No device: the same CANOpen opens the board (Xat11reg.dll accepted).
    {OpenRoute::channel, "vciEnumDeviceNext", 1, 1, LeftBehind::nothing, Reopen::none},
    // Its result is ignored: the line opens; the enumerator stays with the library.
    {OpenRoute::channel, "vciEnumDeviceClose", 1, 1, LeftBehind::enumeratorRefused, Reopen::none},
    {OpenRoute::channel, "vciDeviceOpen", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canControlOpen", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canControlInitialize", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canControlStart", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canChannelOpen", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canChannelInitialize", 1, 0, LeftBehind::nothing, Reopen::channel},
    {OpenRoute::channel, "canChannelActivate", 1, 0, LeftBehind::nothing, Reopen::channel},
}};

constexpr std::array<OpenStep, 6> kBoardSetUpSteps{{
    {OpenRoute::boardProfile, "VCI_InitCan", 1, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh},
    {OpenRoute::boardProfile, "VCI_SetAccMask", 1, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh},
    {OpenRoute::boardProfile, "VCI_ConfigQueue", 1, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh}, // transmit queue
    {OpenRoute::boardProfile, "VCI_ConfigQueue", 2, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh}, // receive queue
    {OpenRoute::boardProfile, "VCI_AssignRxQueObj", 1, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh},
    {OpenRoute::boardProfile, "VCI_StartCan", 1, 0, LeftBehind::boardUntilClose, Reopen::cancelFresh},
}};

constexpr std::array<OpenStep, 2> kPrepareCodeSteps{{
    {OpenRoute::boardProfile, "VCI_PrepareBoard", 1, 0, LeftBehind::nothing, Reopen::heldAnswer},
    {OpenRoute::boardRegistry, "VCI2_PrepareBoard", 1, 0, LeftBehind::nothing, Reopen::heldAnswer},
}};

constexpr std::array<OpenStep, 2> kPrepareNoBoardSteps{{
    {OpenRoute::boardProfile, "VCI_PrepareBoard", 1, 0, LeftBehind::nothing, Reopen::fresh},
    {OpenRoute::boardRegistry, "VCI2_PrepareBoard", 1, 0, LeftBehind::nothing, Reopen::fresh},
}};

constexpr std::array<OpenStep, 3> kRegistrySteps{{
    // Refused: the tool profile configures the board instead.
    {OpenRoute::boardRegistry, "XAT_CheckProductVersion", 1, 1, LeftBehind::nothing, Reopen::none},
    {OpenRoute::boardRegistry, "XAT_GetDefaultHwEntry", 1, 1, LeftBehind::nothing, Reopen::none},
    {OpenRoute::boardRegistry, "XAT_GetConfig", 1, 1, LeftBehind::nothing, Reopen::none},
}};

template <std::size_t Steps, std::size_t Values>
void AddFaults(std::vector<OpenFault>& faults, const std::array<OpenStep, Steps>& steps,
               const std::array<std::int32_t, Values>& values)
{
    for (const OpenStep& step : steps) {
        for (const std::int32_t value : values) {
            faults.push_back({step.path, step.entry, step.nth, value, step.openResult, step.leftBehind, step.reopen});
        }
    }
}

std::vector<OpenFault> OpenFaults()
{
    std::vector<OpenFault> faults;
    AddFaults(faults, kChannelOpenSteps, kChannelFailures);
    AddFaults(faults, kBoardSetUpSteps, kBoardSetUpFailures);
    AddFaults(faults, kPrepareCodeSteps, kPrepareFailureCodes);
    AddFaults(faults, kPrepareNoBoardSteps, kPrepareNoBoard);
    AddFaults(faults, kRegistrySteps, kRegistryFailures);
    return faults;
}

class OpenFaultTest : public FaultSweepTest, public ::testing::WithParamInterface<OpenFault> {
protected:
    // A failed open calls the path's sequence up to the failing call; after
    // it the channel path only closes what it opened, the board path calls
    // nothing.
    static void ExpectSequenceEndsAtTheFailingCall(const OpenFault& fault, const std::vector<std::string>& names)
    {
        std::size_t at = 0;
        std::uint32_t seen = 0;
        for (; at < names.size(); ++at) {
            if (names[at] == fault.entry && ++seen == fault.nth) {
                break;
            }
        }
        ASSERT_LT(at, names.size()) << "the failing call was not reached";
        const std::vector<std::string> sequence = OpenSequence(fault.path);
        ASSERT_LT(at, sequence.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(at + 1)),
                  std::vector<std::string>(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(at + 1)));
        for (std::size_t i = at + 1; i < names.size(); ++i) {
            if (fault.path == OpenRoute::channel) {
                EXPECT_NE(names[i].find("Close"), std::string::npos) << names[i] << " after the failing step";
            } else {
                ADD_FAILURE() << names[i] << " after the failing step";
            }
        }
    }

    // The next CANOpen at the same rate, and the calls that it makes on the
    // library of the path.
    void ExpectTheNextOpen(const OpenFault& fault)
    {
        if (fault.reopen == Reopen::none) {
            return;
        }
        const std::uint32_t mark = simhub_call_count();
        std::vector<std::string> expected;
        if (fault.reopen == Reopen::cancelFresh) {
            expected.emplace_back("VCI_CancelBoard");
        }
        if (fault.reopen != Reopen::heldAnswer) {
            const std::vector<std::string> sequence = OpenSequence(fault.path);
            expected.insert(expected.end(), sequence.begin(), sequence.end());
        }
        EXPECT_EQ(Open(kRate), fault.reopen == Reopen::heldAnswer ? 0 : 1);
        EXPECT_EQ(NamesSince(RouteLibrary(fault.path), mark), expected);
        if (fault.reopen != Reopen::heldAnswer) {
            EXPECT_EQ(Send(0x10, {1}), 1) << "the line that the reopen set up runs";
        }
    }
};

TEST_P(OpenFaultTest, GivesTheRuleResultAndLeavesNothingAfterClose)
{
    const OpenFault& fault = GetParam();
    EnterOpenRoute(fault.path);
    if (fault.path != OpenRoute::channel && fault.reopen != Reopen::none) {
        // The same-rate answer of the next open needs a rate that a line
        // ran at: a complete open and CANClose at that rate first.
        ASSERT_EQ(Open(kRate), 1);
        ASSERT_EQ(Close(), 1);
    }
    simhub_script_result(fault.entry, fault.value, simhub_calls_named(fault.entry) + fault.nth, 1);

    const std::uint32_t before = simhub_calls_named(fault.entry);
    const std::uint32_t mark = simhub_call_count();
    EXPECT_EQ(Open(kRate), fault.openResult);
    ASSERT_GE(simhub_calls_named(fault.entry), before + fault.nth) << "the failing call was not reached";
    if (fault.openResult == 0) {
        ExpectSequenceEndsAtTheFailingCall(fault, NamesSince(RouteLibrary(fault.path), mark));
    }
    if (fault.path == OpenRoute::channel && fault.openResult == 0) {
        // A failed channel attempt keeps its use of the library, tries no
        // board and no hardware registry, and closes what it opened.
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), 1);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_HW_REGISTRY), 0u);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD) + simhub_library_refused_count(SIM_LIB_BOARD), 0)
            << "a failed channel attempt tries no board";
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0);
        for (const int object : kChannelObjects) {
            EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
        }
    }
    if (fault.path != OpenRoute::channel) {
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0) << "the hardware-registry library is held in CANOpen only";
    }
    ExpectSendMatchesOpen(fault.openResult);
    if (fault.path != OpenRoute::channel && fault.openResult == 0) {
        // No line runs: a wait ends at once and polls nothing.
        const std::uint32_t polls = simhub_calls_named("VCI_ReadQueObj");
        EXPECT_EQ(ReceiveWithFrameWaiting(fault.path), 0);
        EXPECT_EQ(simhub_calls_named("VCI_ReadQueObj"), polls);
    }
    if (fault.leftBehind == LeftBehind::boardUntilClose) {
        EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 1) << "the prepared board is held until CANClose";
    }

    ExpectTheNextOpen(fault);

    // A failed channel attempt and the reopen each hold a use of the channel
    // library: the second CANClose drops the last one (on the board path it
    // finds nothing to do).
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(Close(), 1);
    ExpectNothingLeftBut(fault.leftBehind);
}

INSTANTIATE_TEST_SUITE_P(EachCallEachValue, OpenFaultTest, ::testing::ValuesIn(OpenFaults()),
                         [](const ::testing::TestParamInfo<OpenFault>& row) {
                             return std::string(OpenRouteName(row.param.path)) + "_" + row.param.entry + "_" +
                                    std::to_string(row.param.nth) + "_" + ValueName(row.param.value);
                         });

// A refused version check sends the board to the profile.
TEST_F(FaultSweepTest, ARefusedVersionCheckPreparesFromTheProfile)
{
    EnterOpenRoute(OpenRoute::boardRegistry);
    simhub_script_result("XAT_CheckProductVersion", 1, 1, 1);
    ASSERT_EQ(Open(kRate), 1);
    EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard"), 1u);
    EXPECT_EQ(simhub_calls_named("VCI2_PrepareBoard"), 0u);
    CloseAndExpectNothingLeftBut(LeftBehind::nothing);
}

// ---------------------------------------------------------------------------
// Operations on an open line: each vendor call fails in turn.

enum class Operation { send, receive, setReceiveMask, close };

const char* OperationName(Operation operation)
{
    switch (operation) {
    case Operation::send:
        return "send";
    case Operation::receive:
        return "receive";
    case Operation::setReceiveMask:
        return "mask";
    case Operation::close:
        return "close";
    }
    return "?";
}

struct OperationFault {
    OpenRoute path;
    Operation operation;
    const char* entry;
    std::int32_t value;
    std::uint32_t times; // calls that fail from the operation on; 0: all of them
    int result;
    LeftBehind leftBehind;
};

std::ostream& operator<<(std::ostream& out, const OperationFault& fault)
{
    return out << OpenRouteName(fault.path) << " " << OperationName(fault.operation) << " " << fault.entry << " = "
               << fault.value;
}

std::vector<OperationFault> OperationFaults()
{
    std::vector<OperationFault> faults;
    for (const std::int32_t value : kChannelFailures) {
        faults.push_back({OpenRoute::channel, Operation::send, "canChannelPostMessage", value, 1, 0, LeftBehind::nothing});
        faults.push_back({OpenRoute::channel, Operation::receive, "canChannelReadMessage", value, 0, 0, LeftBehind::nothing});
        faults.push_back({OpenRoute::channel, Operation::close, "vciDeviceClose", value, 1, 1, LeftBehind::deviceRefused});
        faults.push_back({OpenRoute::channel, Operation::close, "canControlClose", value, 1, 1, LeftBehind::controllerRefused});
        faults.push_back({OpenRoute::channel, Operation::close, "canChannelClose", value, 1, 1, LeftBehind::channelRefused});
    }
    for (const OpenRoute path : {OpenRoute::boardProfile, OpenRoute::boardRegistry}) {
        for (const std::int32_t value : kBoardSetUpFailures) {
            faults.push_back({path, Operation::send, "VCI_TransmitObj", value, 1, 0, LeftBehind::nothing});
            // The filter: VCI_SetAccMask needs exactly 1; the other three fail on 0 alone.
            const int onlyZeroFails = value == 0 ? 0 : 1;
            faults.push_back({path, Operation::setReceiveMask, "VCI_ResetCan", value, 1, onlyZeroFails, LeftBehind::nothing});
            faults.push_back({path, Operation::setReceiveMask, "VCI_SetAccMask", value, 1, 0, LeftBehind::nothing});
            faults.push_back(
                {path, Operation::setReceiveMask, "VCI_AssignRxQueObj", value, 1, onlyZeroFails, LeftBehind::nothing});
            faults.push_back({path, Operation::setReceiveMask, "VCI_StartCan", value, 1, onlyZeroFails, LeftBehind::nothing});
            // The cancel's result is not read; a refused cancel leaves the board with the library.
            faults.push_back({path, Operation::close, "VCI_CancelBoard", value, 1, 1, LeftBehind::boardRefused});
        }
        // A negative count ends the wait at once; a count of 0 at every poll lets it time out.
        faults.push_back({path, Operation::receive, "VCI_ReadQueObj", -1, 1, 0, LeftBehind::nothing});
        faults.push_back({path, Operation::receive, "VCI_ReadQueObj", -200, 1, 0, LeftBehind::nothing});
        faults.push_back({path, Operation::receive, "VCI_ReadQueObj", 0, 0, 0, LeftBehind::nothing});
    }
    return faults;
}

class OperationFaultTest : public FaultSweepTest, public ::testing::WithParamInterface<OperationFault> {};

TEST_P(OperationFaultTest, GivesTheRuleResultAndLeavesNothingAfterClose)
{
    const OperationFault& fault = GetParam();
    EnterOpenRoute(fault.path);
    ASSERT_EQ(Open(kRate), 1);
    const std::uint32_t before = simhub_calls_named(fault.entry);
    FailFromNow(fault.entry, fault.value, fault.times);

    switch (fault.operation) {
    case Operation::send:
        EXPECT_EQ(Send(0x100, {1, 2, 3}), fault.result);
        break;
    case Operation::receive:
        EXPECT_EQ(ReceiveWithFrameWaiting(fault.path), fault.result);
        if (fault.value < 0 && fault.path != OpenRoute::channel) {
            EXPECT_EQ(simhub_calls_named(fault.entry), before + 1) << "a negative count ends the wait";
        }
        break;
    case Operation::setReceiveMask: {
        EXPECT_EQ(SetReceiveMask(kOtherFilterId), fault.result);
        ASSERT_GT(simhub_calls_named(fault.entry), before) << "the failing call was not reached";
        // A change that failed, at VCI_ResetCan or later, leaves the line
        // stopped: a wait polls nothing, and the next CANOpen at the rate
        // sets the board up anew. One that went through leaves it running.
        const std::uint32_t polls = simhub_calls_named("VCI_ReadQueObj");
        const std::uint32_t cancels = simhub_calls_named("VCI_CancelBoard");
        EXPECT_EQ(ReceiveWithFrameWaiting(fault.path), fault.result);
        EXPECT_EQ(simhub_calls_named("VCI_ReadQueObj") > polls, fault.result == 1);
        EXPECT_EQ(Open(kRate), 1);
        EXPECT_EQ(simhub_calls_named("VCI_CancelBoard") - cancels, fault.result == 1 ? 0u : 1u);
        EXPECT_EQ(Send(0x10, {1}), 1);
        break;
    }
    case Operation::close:
        EXPECT_EQ(Close(), fault.result);
        break;
    }
    ASSERT_GT(simhub_calls_named(fault.entry), before) << "the failing call was not reached";
    CloseAndExpectNothingLeftBut(fault.leftBehind);
}

INSTANTIATE_TEST_SUITE_P(EachCallEachValue, OperationFaultTest, ::testing::ValuesIn(OperationFaults()),
                         [](const ::testing::TestParamInfo<OperationFault>& row) {
                             return std::string(OpenRouteName(row.param.path)) + "_" +
                                    OperationName(row.param.operation) + "_" + row.param.entry + "_" +
                                    ValueName(row.param.value);
                         });

// ---------------------------------------------------------------------------
// Entry points missing, one variant library at a time. The one table of
// missing entries: each row checks the open and every export after it, the
// calls that the open made, and what is left after CANClose.

struct MissingEntry {
    OpenRoute path;
    const char* variant;
    int openResult;
    // The exports after the open: a send, a receive with a frame waiting, a
    // new receive filter.
    int send;
    int receive;
    int mask;
    LeftBehind leftBehind;
};

std::ostream& operator<<(std::ostream& out, const MissingEntry& missing)
{
    return out << OpenRouteName(missing.path) << " " << missing.variant;
}

std::vector<MissingEntry> MissingEntries()
{
    std::vector<MissingEntry> missing;
    // The channel library: any of the 16 called entries missing fails the
    // attempt before any call; the two never called are not needed. The
    // attempt keeps its use of the library, so the filter export, which the
    // channel path answers by that alone, gives 1.
    for (const char* entry :
         {"vciInitialize", "vciEnumDeviceOpen", "vciEnumDeviceNext", "vciEnumDeviceClose", "vciDeviceOpen",
          "vciDeviceClose", "canControlOpen", "canControlClose", "canControlInitialize", "canControlStart",
          "canChannelOpen", "canChannelClose", "canChannelInitialize", "canChannelActivate", "canChannelReadMessage",
          "canChannelPostMessage"}) {
        missing.push_back({OpenRoute::channel, entry, 0, 0, 0, 1, LeftBehind::nothing});
    }
    missing.push_back({OpenRoute::channel, "vciFormatError", 1, 1, 1, 1, LeftBehind::nothing});
    missing.push_back({OpenRoute::channel, "canChannelPeekMessage", 1, 1, 1, 1, LeftBehind::nothing});

    // The board library: the export that needs the missing entry gives 0.
    missing.push_back({OpenRoute::boardProfile, "VCI_PrepareBoard", 0, 0, 0, 0, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardRegistry, "VCI_PrepareBoard", 1, 1, 1, 1, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardProfile, "VCI2_PrepareBoard", 1, 1, 1, 1, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardRegistry, "VCI2_PrepareBoard", 0, 0, 0, 0, LeftBehind::nothing});
    for (const char* entry : {"VCI_InitCan", "VCI_SetAccMask", "VCI_ConfigQueue", "VCI_AssignRxQueObj", "VCI_StartCan"}) {
        missing.push_back({OpenRoute::boardProfile, entry, 0, 0, 0, 0, LeftBehind::boardUntilClose});
    }
    missing.push_back({OpenRoute::boardProfile, "VCI_ReadQueObj", 1, 1, 0, 1, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardProfile, "VCI_TransmitObj", 1, 0, 1, 1, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardProfile, "VCI_ResetCan", 1, 1, 1, 0, LeftBehind::nothing});
    missing.push_back({OpenRoute::boardProfile, "VCI_CancelBoard", 1, 1, 1, 1, LeftBehind::boardWithoutCancel});

    // The hardware-registry library, with the monitor switch off: a binding
    // that fails shows no box, and the board is prepared in registry mode
    // all the same; a missing version entry sends the board to the profile.
    for (const char* entry :
         {"XAT_GetXatRegKey", "XAT_GetRegKeyFromHwEntry", "XAT_CreateNewHwEntry", "XAT_DeleteHwEntry",
          "XAT_FindHwEntry", "XAT_EnumHwEntry", "XAT_GetHwEntryVar", "XAT_SetHwEntryVarString",
          "XAT_SetHwEntryVarDWORD", "XAT_SetDefaultHwEntry", "XAT_GetDefaultHwEntry", "XAT_GetNewCardType",
          "XAT_RegisterServer", "XAT_UnregisterServer", "XAT_SelectHardware", "XAT_InstallHardware", "XAT_GetConfig",
          "XAT_SetPCMCIASettings", "XAT_Get_LPT_Info", "XAT_Get_COM_Info", "XAT_SetISASettings",
          "XAT_DelISASettings", "XAT_CleanPCMCIASettings", "XAT_GetProductVersion", "XAT_CheckProductVersion"}) {
        missing.push_back({OpenRoute::boardRegistry, entry, 1, 1, 1, 1, LeftBehind::nothing});
    }
    return missing;
}

std::string VariantFolder(const MissingEntry& missing)
{
    const std::string entry = missing.variant;
    const char* prefix = entry.rfind("XAT_", 0) == 0 ? "xat11reg-no-" : entry.rfind("VCI", 0) == 0 ? "vci11un6-no-"
                                                                                                     : "vcinpl-no-";
    return prefix + entry;
}

class MissingEntryTest : public FaultSweepTest, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(MissingEntryTest, CallsNoNullAddressAndLeavesNothingAfterClose)
{
    const MissingEntry& missing = GetParam();
    EnterOpenRoute(missing.path);
    UseVariant(VariantFolder(missing));

    EXPECT_EQ(Open(kRate), missing.openResult);
    if (missing.path == OpenRoute::channel && missing.openResult == 0) {
        EXPECT_EQ(simhub_calls_of(SIM_LIB_CHANNEL), 0u) << "a channel library that lacks an entry is not driven";
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), 1);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_HW_REGISTRY), 0u);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD) + simhub_library_refused_count(SIM_LIB_BOARD), 0)
            << "and the board is not tried";
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0);
        for (const int object : kChannelObjects) {
            EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
        }
    }
    if (missing.path == OpenRoute::channel && missing.openResult == 1) {
        EXPECT_EQ(CallNamesOf(SIM_LIB_CHANNEL), kChannelSequence) << "an entry that is never called is not needed";
    }
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);

    EXPECT_EQ(Send(0x100, {1}), missing.send);
    EXPECT_EQ(ReceiveWithFrameWaiting(missing.path), missing.receive);
    EXPECT_EQ(SetReceiveMask(kOtherFilterId), missing.mask);
    CloseAndExpectNothingLeftBut(missing.leftBehind);
}

INSTANTIATE_TEST_SUITE_P(EachEntry, MissingEntryTest, ::testing::ValuesIn(MissingEntries()),
                         [](const ::testing::TestParamInfo<MissingEntry>& row) {
                             return std::string(OpenRouteName(row.param.path)) + "_no_" + row.param.variant;
                         });

// The monitor switch on (read by an earlier CANOpen): a binding that fails
// shows its box and stops the CANOpen, which keeps the board of the first one
// until CANClose.
class MissingBindingEntryWithMonitorTest : public FaultSweepTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingBindingEntryWithMonitorTest, StopsTheSecondOpenAndLeavesNothingAfterClose)
{
    EnterOpenRoute(OpenRoute::boardRegistry);
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);
    UseVariant(std::string("xat11reg-no-") + GetParam());

    ASSERT_EQ(Open(kRate), 1); // the switch is still off while this one binds
    EXPECT_TRUE(message_boxes::Shown().empty());
    EXPECT_EQ(Open(kRate), 0);
    EXPECT_EQ(message_boxes::Shown().size(), 1u);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
    CloseAndExpectNothingLeftBut(LeftBehind::nothing);
}

INSTANTIATE_TEST_SUITE_P(
    BindingEntries, MissingBindingEntryWithMonitorTest,
    ::testing::Values("XAT_GetXatRegKey", "XAT_GetDefaultHwEntry", "XAT_GetNewCardType", "XAT_RegisterServer",
                      "XAT_UnregisterServer", "XAT_SelectHardware", "XAT_GetConfig", "XAT_SetPCMCIASettings",
                      "XAT_CleanPCMCIASettings"),
    [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// ---------------------------------------------------------------------------
// Libraries missing.

struct LibraryPresence {
    const char* label;
    bool channel;
    bool registry;
    bool board;
    int openResult;
};

constexpr std::array<LibraryPresence, 6> kPresences{{
    {"none_missing", true, true, true, 1},
    {"no_channel", false, true, true, 1},
    {"no_channel_no_registry", false, false, true, 1},
    {"no_board", false, true, false, 0},
    {"only_channel_without_device", true, false, false, 0},
    {"none_present", false, false, false, 0},
}};

class LibraryPresenceTest : public FaultSweepTest, public ::testing::WithParamInterface<LibraryPresence> {};

TEST_P(LibraryPresenceTest, GivesTheRuleResultAndLeavesNothingAfterClose)
{
    const LibraryPresence& presence = GetParam();
    simhub_set_present(SIM_LIB_CHANNEL, presence.channel ? 1 : 0);
    simhub_set_present(SIM_LIB_HW_REGISTRY, presence.registry ? 1 : 0);
    simhub_set_present(SIM_LIB_BOARD, presence.board ? 1 : 0);
    if (!presence.board) {
        simhub_set_value("vcinpl.devices", 0);
    }

    EXPECT_EQ(Open(kRate), presence.openResult);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
    ExpectSendMatchesOpen(presence.openResult);
    std::uint32_t identifier = kFrameId;
    std::uint32_t length = kLengthSentinel;
    std::array<std::uint8_t, 8> data{};
    EXPECT_EQ(Receive(identifier, length, data, 2), 0);
    EXPECT_EQ(SetReceiveMask(kOtherFilterId), presence.openResult);
    CloseAndExpectNothingLeftBut(LeftBehind::nothing);
    EXPECT_EQ(Close(), 1);
    ExpectNothingLeftBut(LeftBehind::nothing);
}

INSTANTIATE_TEST_SUITE_P(EachLibrary, LibraryPresenceTest, ::testing::ValuesIn(kPresences),
                         LabelOf<LibraryPresence>);

// The channel library vanishes after a channel line was closed: the next
// CANOpen opens the board without a configuration source, and the exports
// reach that board, so CANClose leaves nothing behind.
TEST_F(FaultSweepTest, ChannelLibraryGoneAfterCloseLeavesTheBoardLineToTheExports)
{
    ASSERT_EQ(Open(kRate), 1);
    ASSERT_EQ(Close(), 1);
    ExpectNothingLeftBut(LeftBehind::nothing);

    simhub_set_present(SIM_LIB_CHANNEL, 0);
    ASSERT_EQ(Open(kRate), 1);
    EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard"), 1u);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), 0) << "no configuration source is read";
    EXPECT_EQ(Send(0x100, {1}), 1) << "the exports take the board branch";
    EXPECT_EQ(simhub_calls_named("VCI_TransmitObj"), 1u);
    EXPECT_EQ(SetReceiveMask(kOtherFilterId), 1);

    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(simhub_calls_named("VCI_CancelBoard"), 1u);
    ExpectNothingLeftBut(LeftBehind::nothing);
}

} // namespace
