// The life cycle of a line: the guard before any CANOpen, the use count of the
// channel library in the library slot, repeated opens and closes, and the
// way from a channel attempt without a device to the board path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/scratch_registry.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

constexpr std::int32_t kFailure = static_cast<std::int32_t>(0x80000001u);

const std::vector<std::string> kChannelCloses{"vciDeviceClose", "canControlClose", "canChannelClose"};

class LifecycleTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        // Uses left behind on purpose must not reach the next test of this process.
        FreeLeftLoads({"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL"});
    }

    static bool ChannelLoaded() { return simhub_library_loaded(SIM_LIB_CHANNEL) == 1; }
    static int ChannelLoads() { return simhub_library_load_count(SIM_LIB_CHANNEL); }
    static std::size_t Count(const char* entry) { return CallsNamed(entry).size(); }

    // Names of the calls recorded from position `from` on, of every library.
    static std::vector<std::string> CallNamesFrom(std::uint32_t from)
    {
        std::vector<std::string> names;
        for (std::uint32_t i = from; i < simhub_call_count(); ++i) {
            SimCall call{};
            if (simhub_call_get(i, &call)) {
                names.emplace_back(call.entry);
            }
        }
        return names;
    }

    static void NoChannelDevice() { simhub_set_value("vcinpl.devices", 0); }
    static void OneChannelDevice() { simhub_set_value("vcinpl.devices", 1); }
};

TEST_F(LifecycleTest, BeforeAnyOpenTheExportsLoadAndCallNothing)
{
    std::uint32_t identifier = 0x123;
    std::uint32_t length = 0;
    std::uint8_t data[8] = {};
    EXPECT_EQ(Send(0x123, {1, 2}), 0);
    EXPECT_EQ(api.receive(&identifier, &length, data, 5), 0);
    EXPECT_EQ(SetReceiveMask(0x123), 0);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(Close(), 1);

    EXPECT_EQ(simhub_call_count(), 0u);
    for (const int lib : {SIM_LIB_CHANNEL, SIM_LIB_HW_REGISTRY, SIM_LIB_BOARD}) {
        EXPECT_EQ(simhub_library_load_count(lib) + simhub_library_refused_count(lib), 0) << "library " << lib;
    }
}

// ---------------------------------------------------------------------------
// Use counting of the channel library.

TEST_F(LifecycleTest, TwoOpensLoadOnceAndNeedTwoClosesToFree)
{
    ASSERT_EQ(Open(125), 1);
    ASSERT_EQ(Open(125), 1);
    EXPECT_EQ(ChannelLoads(), 1);
    EXPECT_EQ(Count("vciInitialize"), 2u); // the second attempt ran from the start

    ASSERT_EQ(Close(), 1);
    EXPECT_TRUE(ChannelLoaded());
    ASSERT_EQ(Close(), 1);
    EXPECT_FALSE(ChannelLoaded());
    EXPECT_EQ(ChannelLoads(), 1);
}

TEST_F(LifecycleTest, ASecondCloseCallsNothing)
{
    ASSERT_EQ(Open(125), 1);
    ASSERT_EQ(Close(), 1);
    ASSERT_FALSE(ChannelLoaded());
    const std::uint32_t calls = simhub_call_count();

    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(simhub_call_count(), calls);
    EXPECT_EQ(ChannelLoads(), 1);

    // And the line is shut: the other exports fail the guard.
    std::uint32_t identifier = 0x123;
    std::uint32_t length = 0;
    std::uint8_t data[8] = {};
    EXPECT_EQ(Send(0x123, {1}), 0);
    EXPECT_EQ(api.receive(&identifier, &length, data, 5), 0);
    EXPECT_EQ(SetReceiveMask(0x123), 0);
    EXPECT_EQ(simhub_call_count(), calls);
}

TEST_F(LifecycleTest, OpenCloseOpenLoadsTwiceAndRunsTheWholeAttemptAgain)
{
    ASSERT_EQ(Open(125), 1);
    const std::vector<std::string> firstOpen = CallNamesOf(SIM_LIB_CHANNEL);
    ASSERT_EQ(Close(), 1);
    const std::uint32_t afterClose = simhub_call_count();

    ASSERT_EQ(Open(250), 1);
    EXPECT_EQ(ChannelLoads(), 2);
    EXPECT_EQ(CallNamesFrom(afterClose), firstOpen);

    // The new line works.
    const SimFrame frame = MakeFrame(0x55, {0xAB});
    ASSERT_EQ(simhub_inject(SIM_LIB_CHANNEL, &frame), 1);
    std::uint32_t identifier = 0x55;
    std::uint32_t length = 0;
    std::uint8_t data[8] = {};
    EXPECT_EQ(api.receive(&identifier, &length, data, 20), 1);
    EXPECT_EQ(data[0], 0xAB);
    EXPECT_EQ(Send(0x56, {1}), 1);
}

TEST_F(LifecycleTest, ASecondOpenClosesTheLineThatIsStillOpen)
{
    ASSERT_EQ(Open(125), 1);
    const std::uint32_t device = CallsNamed("canControlOpen").at(0).args[0];
    const std::uint32_t control = CallsNamed("canControlStart").at(0).args[0];
    const std::uint32_t channel = CallsNamed("canChannelActivate").at(0).args[0];
    const std::uint32_t afterFirst = simhub_call_count();

    ASSERT_EQ(Open(125), 1);
    std::vector<std::string> names = CallNamesFrom(afterFirst);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), kChannelCloses);
    EXPECT_EQ(names[3], "vciInitialize");
    SimCall call{};
    ASSERT_TRUE(FindCall("vciDeviceClose", call, afterFirst));
    EXPECT_EQ(call.args[0], device);
    ASSERT_TRUE(FindCall("canControlClose", call, afterFirst));
    EXPECT_EQ(call.args[0], control);
    ASSERT_TRUE(FindCall("canChannelClose", call, afterFirst));
    EXPECT_EQ(call.args[0], channel);
    for (const int object : {SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL}) {
        EXPECT_EQ(simhub_objects_open(object), 1) << "object kind " << object;
    }

    // The new handles are the ones in use.
    const std::uint32_t newChannel = CallsNamed("canChannelActivate").at(1).args[0];
    EXPECT_NE(newChannel, channel);
    ASSERT_EQ(Send(0x100, {1}), 1);
    EXPECT_EQ(CallsNamed("canChannelPostMessage").at(0).args[0], newChannel);

    // Two uses: the first close shuts the line and keeps the library.
    ASSERT_EQ(Close(), 1);
    for (const int object : {SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL}) {
        EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
    }
    EXPECT_TRUE(ChannelLoaded());
    ASSERT_EQ(Close(), 1);
    EXPECT_FALSE(ChannelLoaded());
}

// After a failed attempt the exports stay on the channel branch, and CANClose
// drops the use that the attempt took, whatever step failed.
TEST_F(LifecycleTest, CloseAfterAFailedOpenFreesTheLibrary)
{
    struct Case {
        const char* failingEntry;
        const char* variant;
        std::uint32_t bitRate;
    };
    const Case cases[] = {
        {"vciInitialize", nullptr, 125},
        {"canChannelActivate", nullptr, 125},
        {nullptr, nullptr, 83},
        {nullptr, "vcinpl-no-vciDeviceClose", 125}, // the close has an entry less
        {nullptr, "vcinpl-no-canChannelClose", 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.failingEntry ? c.failingEntry : c.variant ? c.variant : "rate"));
        if (c.failingEntry != nullptr) {
            simhub_script_result(c.failingEntry, kFailure, 1, 1);
        }
        if (c.variant != nullptr) {
            UseVariant(c.variant);
        }
        ASSERT_EQ(Open(c.bitRate), 0);
        EXPECT_TRUE(ChannelLoaded());
        EXPECT_EQ(Close(), 1);
        EXPECT_FALSE(ChannelLoaded());
        EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);

        UnloadDriver();
        SetDllDirectoryA(nullptr);
        simhub_reset();
        LoadDriver();
    }
}

TEST_F(LifecycleTest, AFailedInitializeTriesNoBoardAndTheNextOpenTriesTheChannelAgain)
{
    simhub_script_result("vciInitialize", kFailure, 1, 1);
    EXPECT_EQ(Open(125), 0);
    EXPECT_EQ(CallNamesOf(SIM_LIB_CHANNEL), std::vector<std::string>{"vciInitialize"});
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD) + simhub_library_refused_count(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0);

    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(Count("vciInitialize"), 2u);
    EXPECT_EQ(Count("canChannelActivate"), 1u);
    EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
    EXPECT_EQ(Send(0x100, {1}), 1);
}

// ---------------------------------------------------------------------------
// No device: the same CANOpen goes on with the board path.

TEST_F(LifecycleTest, NoDeviceOpensTheBoardPathInTheSameCall)
{
    NoChannelDevice();
    simhub_set_present(SIM_LIB_HW_REGISTRY, 0);

    ASSERT_EQ(Open(125), 1);
    EXPECT_EQ(CallNamesOf(SIM_LIB_CHANNEL),
              (std::vector<std::string>{"vciInitialize", "vciEnumDeviceOpen", "vciEnumDeviceNext",
                                        "vciEnumDeviceClose"}));
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_ENUMERATOR), 0);
    EXPECT_FALSE(ChannelLoaded()); // the attempt's use was dropped at once
    // The board run had channelActive clear: it looked for a configuration source.
    EXPECT_EQ(simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 1);
    EXPECT_EQ(Count("VCI_PrepareBoard"), 1u);
    EXPECT_EQ(Count("VCI_StartCan"), 1u);
    // The channel calls all came before the first board call.
    std::uint32_t lastChannel = 0;
    std::uint32_t firstBoard = simhub_call_count();
    for (std::uint32_t i = 0; i < simhub_call_count(); ++i) {
        SimCall call{};
        ASSERT_EQ(simhub_call_get(i, &call), 1);
        if (call.lib == SIM_LIB_CHANNEL) {
            lastChannel = i;
        } else if (call.lib == SIM_LIB_BOARD && firstBoard == simhub_call_count()) {
            firstBoard = i;
        }
    }
    EXPECT_LT(lastChannel, firstBoard);

    // The other exports now take the board branch.
    const std::uint32_t channelCalls = simhub_calls_of(SIM_LIB_CHANNEL);
    EXPECT_EQ(Send(0x100, {1, 2}), 1);
    EXPECT_EQ(Count("VCI_TransmitObj"), 1u);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(Count("VCI_CancelBoard"), 1u);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_calls_of(SIM_LIB_CHANNEL), channelCalls);
}

// A later device brings the channel path back: the board path of the last call
// acquired no hardware-registry library, so the next CANOpen tries the channel
// library first.
TEST_F(LifecycleTest, AfterTheBoardPathADeviceThatAppearsTakesOver)
{
    NoChannelDevice();
    simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    ASSERT_EQ(Open(125), 1);
    ASSERT_EQ(Close(), 1);

    OneChannelDevice();
    ASSERT_EQ(Open(125), 1);
    EXPECT_EQ(ChannelLoads(), 2);
    EXPECT_EQ(Count("canChannelActivate"), 1u);
    EXPECT_EQ(Count("VCI_PrepareBoard"), 1u);
    EXPECT_EQ(Send(0x100, {1}), 1);
    EXPECT_EQ(Count("canChannelPostMessage"), 1u);
}

// ---------------------------------------------------------------------------
// The slot shared with the hardware-registry library.

// A channel open leaves one use; when the next attempt finds no device, it
// closes that line and every use goes, so the same call's board path
// acquires the hardware-registry library and prepares the board from it.
TEST_F(LifecycleTest, NoDeviceAfterAChannelOpenFreesTheSlotForTheRegistryLibrary)
{
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
    ASSERT_EQ(Open(125), 1);
    NoChannelDevice();
    ASSERT_EQ(Open(125), 1);
    EXPECT_FALSE(ChannelLoaded());
    EXPECT_EQ(ChannelLoads(), 1);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), 1);
    EXPECT_EQ(Count("XAT_GetConfig"), 1u);
    EXPECT_EQ(Count("VCI2_PrepareBoard"), 1u);
    EXPECT_EQ(Count("VCI_PrepareBoard"), 0u);
    // The open line was closed before the second attempt.
    for (const int object : {SIM_OBJ_ENUMERATOR, SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL}) {
        EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
    }
}

// The hardware-registry library leaves the slot free behind it, whether it was
// accepted or refused: a later channel attempt loads vcinpl.dll anew.
TEST_F(LifecycleTest, TheRegistryLibraryLeavesTheSlotFreeForTheChannelLibrary)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "version refused" : "version accepted");
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        if (refused) {
            simhub_script_result("XAT_CheckProductVersion", 1, 0, 0);
        }
        ASSERT_EQ(Open(125), 1); // board path
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), 1);
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
        ASSERT_EQ(Close(), 1);

        if (!refused) {
            // registryMode holds the channel attempt back until a board path
            // acquires no hardware-registry library.
            simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
            ASSERT_EQ(Open(125), 1);
            ASSERT_EQ(Close(), 1);
            simhub_set_present(SIM_LIB_HW_REGISTRY, 1);
        }
        simhub_set_present(SIM_LIB_CHANNEL, 1);
        const int refusedLoads = simhub_library_refused_count(SIM_LIB_CHANNEL);
        ASSERT_EQ(Open(125), 1);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), 1);
        EXPECT_EQ(simhub_library_refused_count(SIM_LIB_CHANNEL), refusedLoads);
        EXPECT_EQ(Count("canChannelActivate"), 1u);
        ASSERT_EQ(Close(), 1);
        EXPECT_FALSE(ChannelLoaded());

        UnloadDriver();
        simhub_reset();
        LoadDriver();
    }
}

// A channel line is opened and closed, so channelActive is still set; the
// channel library then cannot be loaded. CANOpen opens the board without
// reading a configuration source, and from the end of that configuration
// step channelActive is 0: the other exports reach the board line.
TEST_F(LifecycleTest, AVanishedChannelLibraryHandsTheExportsToTheBoardLine)
{
    ASSERT_EQ(Open(125), 1);
    ASSERT_EQ(Close(), 1);
    simhub_set_present(SIM_LIB_CHANNEL, 0);

    std::uint32_t calls = simhub_call_count();
    EXPECT_EQ(Open(125), 1);
    EXPECT_EQ(simhub_library_refused_count(SIM_LIB_CHANNEL), 1);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0);
    EXPECT_EQ(CallNamesFrom(calls), (std::vector<std::string>{"VCI_PrepareBoard", "VCI_InitCan", "VCI_SetAccMask",
                                                              "VCI_ConfigQueue", "VCI_ConfigQueue",
                                                              "VCI_AssignRxQueObj", "VCI_StartCan"}));

    calls = simhub_call_count();
    EXPECT_EQ(Send(0x100, {1}), 1);
    EXPECT_EQ(SetReceiveMask(0x100), 1);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(CallNamesFrom(calls),
              (std::vector<std::string>{"VCI_TransmitObj", "VCI_ResetCan", "VCI_SetAccMask", "VCI_AssignRxQueObj",
                                        "VCI_StartCan", "VCI_CancelBoard"}));
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), 0);
}

// ---------------------------------------------------------------------------
// Changes of branch: whatever way a sequence of calls goes from one path to
// the other, nothing is left behind that CANClose cannot release, a 1 from
// CANOpen means a line that works, and no wait spins on a line that does not
// run. Each row is the calls made with their results; after the row's last
// CANClose no vendor library is loaded and no board or channel object is
// open.
enum class Do {
    open,         // CANOpen(125)
    receive,      // CANReceive for 0x10, 3000 ms
    close,        // CANClose
    noDevice,     // the channel library finds no device from now on
    device,       // ... one device again
    noChannel,    // vcinpl.dll cannot be loaded from now on
    failNext,     // the next call of `entry` fails
    noCancel,     // "VCIDLL" names a board library without VCI_CancelBoard
    hwRegistry,   // Xat11reg.dll accepted and "Software\IXXAT\HW" present
};

struct Call {
    Do what;
    int result = 1;                 // of an export call
    const char* entry = nullptr;    // failNext: the entry; export calls: a vendor call the step must make
    const char* notEntry = nullptr; // export calls: a vendor call the step must not make
};

struct BranchCase {
    const char* label;
    std::vector<Call> calls;
    int boardsLeft = 0; // boards of a library without VCI_CancelBoard stay prepared, one per CANClose
};

class BranchChangeTest : public LifecycleTest, public ::testing::WithParamInterface<BranchCase> {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    }

    void TearDown() override
    {
        LifecycleTest::TearDown();
        FreeLeftLoads({"VCI11UN6_NOCANCEL.DLL"});
    }

    int Export(Do what)
    {
        std::uint32_t identifier = 0x10;
        std::uint32_t length = 0;
        std::uint8_t data[8] = {};
        switch (what) {
        case Do::open:
            return Open(125);
        case Do::receive:
            return api.receive(&identifier, &length, data, 3000);
        default:
            return Close();
        }
    }
};

constexpr std::int32_t kStartFailure = 0;

TEST_P(BranchChangeTest, LeavesNothingThatCANCloseCannotRelease)
{
    const BranchCase& c = GetParam();
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        const Call& call = c.calls[i];
        SCOPED_TRACE(testing::Message() << "call " << i + 1);
        switch (call.what) {
        case Do::noDevice:
            NoChannelDevice();
            break;
        case Do::device:
            OneChannelDevice();
            break;
        case Do::noChannel:
            simhub_set_present(SIM_LIB_CHANNEL, 0);
            break;
        case Do::failNext:
            simhub_script_result(call.entry, std::string(call.entry).starts_with("VCI_") ? kStartFailure : kFailure,
                                 simhub_calls_named(call.entry) + 1, 1);
            break;
        case Do::noCancel:
            scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", "VCI11UN6_NOCANCEL.DLL");
            break;
        case Do::hwRegistry:
            simhub_set_present(SIM_LIB_HW_REGISTRY, 1);
            scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
            break;
        default: {
            const std::uint32_t mark = simhub_call_count();
            EXPECT_EQ(Export(call.what), call.result);
            const std::vector<std::string> names = CallNamesFrom(mark);
            const auto made = [&](const char* entry) {
                return std::find(names.begin(), names.end(), entry) != names.end();
            };
            if (call.entry != nullptr) {
                EXPECT_TRUE(made(call.entry)) << call.entry << " was not called";
            }
            if (call.notEntry != nullptr) {
                EXPECT_FALSE(made(call.notEntry)) << call.notEntry << " was called";
            }
            break;
        }
        }
    }
    for (const int lib : {SIM_LIB_CHANNEL, SIM_LIB_HW_REGISTRY, SIM_LIB_BOARD}) {
        EXPECT_EQ(simhub_library_loaded(lib), 0) << "library " << lib << " is still loaded";
    }
    for (const int object : {SIM_OBJ_ENUMERATOR, SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL}) {
        EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
    }
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_BOARD), c.boardsLeft);
}

const Call kOpenBoard{Do::open, 1, "VCI_StartCan"};
const Call kOpenChannel{Do::open, 1, "canChannelActivate"};
const Call kClose{Do::close};

INSTANTIATE_TEST_SUITE_P(
    Sequences, BranchChangeTest,
    ::testing::Values(
        // A channel device that appears takes over from the board, and gives
        // the board up, whether its line opens or not.
        BranchCase{"BoardThenChannel",
                   {{Do::noDevice}, kOpenBoard, {Do::device}, {Do::open, 1, "VCI_CancelBoard"}, kClose}},
        BranchCase{"BoardThenFailedChannel",
                   {{Do::noDevice}, kOpenBoard, {Do::device}, {Do::failNext, 1, "canControlStart"},
                    {Do::open, 0, "VCI_CancelBoard"}, kClose}},
        // ... and when the channel library then goes, the board is prepared
        // afresh, not answered for by the one held before.
        BranchCase{"BoardThenChannelThenBoardAgain",
                   {{Do::noDevice}, kOpenBoard, {Do::device}, kOpenChannel, kClose, {Do::noChannel},
                    {Do::open, 1, "VCI_PrepareBoard"}, kClose}},
        BranchCase{"BoardThenChannelClosedThenClosesOnly",
                   {{Do::noDevice}, kOpenBoard, {Do::device}, kOpenChannel, kClose, kClose, kClose}},
        // The board path after a channel open, or a failed one, leaves no use
        // of the channel library, and the hardware registry configures the
        // board.
        BranchCase{"ChannelThenNoDevice",
                   {{Do::hwRegistry}, kOpenChannel, {Do::noDevice}, {Do::open, 1, "VCI2_PrepareBoard", "VCI_PrepareBoard"},
                    kClose}},
        BranchCase{"FailedChannelThenNoDevice",
                   {{Do::hwRegistry}, {Do::failNext, 1, "vciInitialize"}, {Do::open, 0}, {Do::noDevice},
                    {Do::open, 1, "VCI2_PrepareBoard", "VCI_PrepareBoard"}, kClose}},
        BranchCase{"TwoChannelOpensThenNoDevice",
                   {kOpenChannel, kOpenChannel, {Do::noDevice}, kOpenBoard, kClose}},
        // A board line that failed to start: the wait ends at once, and a
        // board library without VCI_CancelBoard answers the next CANOpen 0.
        BranchCase{"BoardStartFailedThenWait",
                   {{Do::noChannel}, {Do::failNext, 1, "VCI_StartCan"}, {Do::open, 0}, {Do::receive, 0, nullptr,
                    "VCI_ReadQueObj"}, {Do::open, 1, "VCI_CancelBoard"}, kClose}},
        BranchCase{"NoCancelBoardStartFailed",
                   {{Do::noChannel}, {Do::noCancel}, {Do::failNext, 1, "VCI_StartCan"}, {Do::open, 0},
                    {Do::open, 0, nullptr, "VCI_PrepareBoard"}, {Do::receive, 0, nullptr, "VCI_ReadQueObj"}, kClose,
                    {Do::open, 1, "VCI_PrepareBoard"}, kClose},
                   2}),
    LabelOf<BranchCase>);

} // namespace
