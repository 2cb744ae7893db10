// Bad input from every side: null addresses and impossible lengths from the
// host, bit rates and timeouts at their edges, registry values of the wrong
// type, size or termination, and vendor libraries that answer with garbage
// handles and counts. Each gives the result of the driver's rules, nothing
// crashes, and nothing is written beyond the caller's variables: the output
// areas of CANReceive sit between guard bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "harness/guarded_outputs.h"
#include "harness/open_route.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

namespace {

constexpr std::uint32_t kRate = 125;
constexpr std::uint32_t kFrameId = 0x2A5;

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

class BadInputTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        FreeLeftLoads({"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL", "VCI11UN6_NOCANCEL.DLL"});
    }

    // The board path here is the tool profile's: no channel library and no
    // hardware-registry library.
    void OpenLine(OpenRoute path)
    {
        EnterOpenRoute(path);
        ASSERT_EQ(Open(kRate), 1);
    }

    static void Inject(OpenRoute path, const SimFrame& frame) { ASSERT_EQ(simhub_inject(RouteLibrary(path), &frame), 1); }

    int Receive(GuardedOutputs& out, std::uint32_t timeoutMs)
    {
        return api.receive(&out.identifier, &out.length, out.data.data(), timeoutMs);
    }

    static void ExpectNothingLeft()
    {
        for (int object = 0; object < SIM_OBJ_COUNT; ++object) {
            EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
        }
        for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
            EXPECT_EQ(simhub_library_loaded(lib), 0) << "library " << lib;
        }
    }
};

// ---------------------------------------------------------------------------
// Bad arguments: null addresses and send lengths above 8. The one table of
// them: each row gives 0 at once, calls nothing, traces nothing with the
// monitor switch on, and writes no output; the waiting frame is still there
// for the next well-formed receive, a send of no bytes needs no data, and
// after CANClose nothing is left.

enum class BadCall { receive, send };

struct BadArgument {
    const char* label;
    OpenRoute path;
    BadCall call;
    // receive: which of the three addresses are null
    bool nullIdentifier;
    bool nullLength;
    bool nullData;
    // send: the length, with the data or without
    std::uint32_t length;
};

std::vector<BadArgument> BadArguments()
{
    std::vector<BadArgument> rows;
    rows.push_back({"channel_receive_null_id", OpenRoute::channel, BadCall::receive, true, false, false, 0});
    rows.push_back({"channel_receive_null_length", OpenRoute::channel, BadCall::receive, false, true, false, 0});
    rows.push_back({"channel_receive_null_data", OpenRoute::channel, BadCall::receive, false, false, true, 0});
    rows.push_back({"channel_receive_null_all", OpenRoute::channel, BadCall::receive, true, true, true, 0});
    rows.push_back({"channel_send_length_9", OpenRoute::channel, BadCall::send, false, false, false, 9});
    rows.push_back({"channel_send_length_255", OpenRoute::channel, BadCall::send, false, false, false, 255});
    rows.push_back({"channel_send_length_4294967295", OpenRoute::channel, BadCall::send, false, false, false, 0xFFFFFFFF});
    rows.push_back({"channel_send_3_bytes_null_data", OpenRoute::channel, BadCall::send, false, false, true, 3});
    rows.push_back({"profile_receive_null_id", OpenRoute::boardProfile, BadCall::receive, true, false, false, 0});
    rows.push_back({"profile_receive_null_length", OpenRoute::boardProfile, BadCall::receive, false, true, false, 0});
    rows.push_back({"profile_receive_null_data", OpenRoute::boardProfile, BadCall::receive, false, false, true, 0});
    rows.push_back({"profile_receive_null_all", OpenRoute::boardProfile, BadCall::receive, true, true, true, 0});
    rows.push_back({"profile_send_length_9", OpenRoute::boardProfile, BadCall::send, false, false, false, 9});
    rows.push_back({"profile_send_length_255", OpenRoute::boardProfile, BadCall::send, false, false, false, 255});
    rows.push_back(
        {"profile_send_length_4294967295", OpenRoute::boardProfile, BadCall::send, false, false, false, 0xFFFFFFFF});
    rows.push_back({"profile_send_3_bytes_null_data", OpenRoute::boardProfile, BadCall::send, false, false, true, 3});
    return rows;
}

class BadArgumentTest : public BadInputTest, public ::testing::WithParamInterface<BadArgument> {};

TEST_P(BadArgumentTest, GivesZeroCallsNothingAndLosesNothing)
{
    const BadArgument& row = GetParam();
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);
    OpenLine(row.path);
    Inject(row.path, MakeFrame(kFrameId, {1, 2, 3}));
    debug_output::Clear();

    GuardedOutputs out(kFrameId);
    std::uint32_t calls = simhub_call_count();
    if (row.call == BadCall::receive) {
        EXPECT_EQ(api.receive(row.nullIdentifier ? nullptr : &out.identifier, row.nullLength ? nullptr : &out.length,
                              row.nullData ? nullptr : out.data.data(), 5),
                  0);
    } else {
        std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(api.send(0x100, row.length, row.nullData ? nullptr : data.data()), 0);
    }
    EXPECT_EQ(simhub_call_count(), calls) << "no vendor call";
    EXPECT_TRUE(debug_output::Writes().empty()) << debug_output::Text();
    EXPECT_TRUE(out.OutputsUntouched(kFrameId));
    EXPECT_TRUE(out.GuardsIntact());

    // The waiting frame is still there.
    ASSERT_EQ(Receive(out, 5), 1);
    EXPECT_EQ(out.length, 3u);
    EXPECT_TRUE(out.GuardsIntact());

    // No bytes: nothing to read, the frame goes out with length 0.
    calls = simhub_call_count();
    EXPECT_EQ(api.send(0x100, 0, nullptr), 1);
    ASSERT_EQ(simhub_call_count(), calls + 1);
    SimCall call{};
    ASSERT_EQ(simhub_call_get(calls, &call), 1);
    EXPECT_STREQ(call.entry, row.path == OpenRoute::channel ? "canChannelPostMessage" : "VCI_TransmitObj");

    EXPECT_EQ(Close(), 1);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(EachArgument, BadArgumentTest, ::testing::ValuesIn(BadArguments()), LabelOf<BadArgument>);

// ---------------------------------------------------------------------------
// Bit rates outside the tables: the channel path refuses them without trying
// the board; the board path takes any rate with the 500 kbit/s pair.

struct BitRate {
    OpenRoute path;
    std::uint32_t rate;
};

std::ostream& operator<<(std::ostream& out, const BitRate& rate)
{
    return out << OpenRouteName(rate.path) << " " << rate.rate << " kbit/s";
}

class BitRateTest : public BadInputTest, public ::testing::WithParamInterface<BitRate> {};

TEST_P(BitRateTest, GivesTheRuleResultAndLeavesNothingAfterClose)
{
    const BitRate& rate = GetParam();
    EnterOpenRoute(rate.path);
    if (rate.path == OpenRoute::channel) {
        // The attempt keeps its use of the library, tries neither the board
        // nor the hardware registry, and closes what it opened.
        EXPECT_EQ(Open(rate.rate), 0);
        EXPECT_EQ(simhub_calls_named("canControlInitialize"), 0u);
        EXPECT_EQ(simhub_calls_named("canChannelOpen"), 0u);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), 1);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_HW_REGISTRY), 0u);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD) + simhub_library_refused_count(SIM_LIB_BOARD), 0);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0);
        for (int object = 0; object < SIM_OBJ_COUNT; ++object) {
            EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
        }
    } else {
        EXPECT_EQ(Open(rate.rate), 1);
        const std::vector<SimCall> init = CallsNamed("VCI_InitCan");
        ASSERT_EQ(init.size(), 1u);
        EXPECT_EQ(init[0].args[2], 0x00u);
        EXPECT_EQ(init[0].args[3], 0x1Cu);
        // The same rate again: the held board answers.
        EXPECT_EQ(Open(rate.rate), 1);
        EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard"), 1u);
    }
    EXPECT_EQ(Close(), 1);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    EdgeRates, BitRateTest,
    ::testing::Values(BitRate{OpenRoute::channel, 0}, BitRate{OpenRoute::channel, 1}, BitRate{OpenRoute::channel, 83},
                      BitRate{OpenRoute::channel, 0xFFFFFFFF}, BitRate{OpenRoute::boardProfile, 0}, BitRate{OpenRoute::boardProfile, 1},
                      BitRate{OpenRoute::boardProfile, 83}, BitRate{OpenRoute::boardProfile, 0xFFFFFFFF}),
    [](const ::testing::TestParamInfo<BitRate>& row) {
        return std::string(OpenRouteName(row.param.path)) + "_" + std::to_string(row.param.rate);
    });

// ---------------------------------------------------------------------------
// Timeouts at both ends with a frame waiting: the frame is delivered.

struct Timeout {
    OpenRoute path;
    std::uint32_t timeoutMs;
};

std::ostream& operator<<(std::ostream& out, const Timeout& timeout)
{
    return out << OpenRouteName(timeout.path) << " timeout " << timeout.timeoutMs;
}

class TimeoutTest : public BadInputTest, public ::testing::WithParamInterface<Timeout> {};

TEST_P(TimeoutTest, DeliversTheWaitingFrame)
{
    const Timeout& timeout = GetParam();
    OpenLine(timeout.path);
    if (timeout.timeoutMs == 0) {
        fake_clock::Reset(5000, 0); // the tick stands: the wait goes on while it does
    } else {
        fake_clock::Reset(0xFFFFFF00, 0x40000000); // huge steps across the wrap never exceed the timeout
    }
    Inject(timeout.path, MakeFrame(0x100, {9}));
    Inject(timeout.path, MakeFrame(0x101, {9}));
    Inject(timeout.path, MakeFrame(kFrameId, {0xC1, 0xC2}));

    GuardedOutputs out(kFrameId);
    ASSERT_EQ(Receive(out, timeout.timeoutMs), 1);
    EXPECT_EQ(out.identifier, kFrameId);
    EXPECT_EQ(out.length, 2u);
    EXPECT_EQ(out.data[0], 0xC1);
    EXPECT_EQ(out.data[1], 0xC2);
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothEnds, TimeoutTest,
                         ::testing::Values(Timeout{OpenRoute::channel, 0}, Timeout{OpenRoute::channel, 0xFFFFFFFF},
                                           Timeout{OpenRoute::boardProfile, 0}, Timeout{OpenRoute::boardProfile, 0xFFFFFFFF}),
                         [](const ::testing::TestParamInfo<Timeout>& row) {
                             return std::string(OpenRouteName(row.param.path)) + "_" +
                                    std::to_string(row.param.timeoutMs);
                         });

// ---------------------------------------------------------------------------
// Data length codes above 8: the length output takes the code as received,
// the data area exactly 8 bytes.

struct ReceivedDlc {
    OpenRoute path;
    std::uint8_t dlc;
};

std::ostream& operator<<(std::ostream& out, const ReceivedDlc& dlc)
{
    return out << OpenRouteName(dlc.path) << " DLC " << static_cast<int>(dlc.dlc);
}

class ReceivedDlcTest : public BadInputTest, public ::testing::WithParamInterface<ReceivedDlc> {};

TEST_P(ReceivedDlcTest, FillsAtMostTheEightDataBytes)
{
    const ReceivedDlc& dlc = GetParam();
    OpenLine(dlc.path);
    Inject(dlc.path, MakeFrameWithDlc(kFrameId, dlc.dlc, {1, 2, 3, 4, 5, 6, 7, 8}));

    GuardedOutputs out(kFrameId);
    ASSERT_EQ(Receive(out, 5), 1);
    EXPECT_EQ(out.length, dlc.dlc);
    for (std::size_t i = 0; i < out.data.size(); ++i) {
        if (i < dlc.dlc) {
            EXPECT_EQ(out.data[i], i + 1) << "byte " << i;
        } else {
            // The board fills the rest with 0xFF; the channel leaves it.
            EXPECT_EQ(out.data[i], dlc.path == OpenRoute::boardProfile ? 0xFF : GuardedOutputs::kDataSentinel) << "byte " << i;
        }
    }
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReceivedDlcTest,
                         ::testing::Values(ReceivedDlc{OpenRoute::channel, 0}, ReceivedDlc{OpenRoute::channel, 8},
                                           ReceivedDlc{OpenRoute::channel, 9}, ReceivedDlc{OpenRoute::channel, 15},
                                           ReceivedDlc{OpenRoute::boardProfile, 0}, ReceivedDlc{OpenRoute::boardProfile, 8},
                                           ReceivedDlc{OpenRoute::boardProfile, 12}, ReceivedDlc{OpenRoute::boardProfile, 15}),
                         [](const ::testing::TestParamInfo<ReceivedDlc>& row) {
                             return std::string(OpenRouteName(row.param.path)) + "_" + std::to_string(row.param.dlc);
                         });

// ---------------------------------------------------------------------------
// Registry values of the wrong type or size, unterminated and over-long
// texts. The type is never looked at; a number must be exactly 4 bytes, a
// text must fit its buffer with its terminator, and whatever does not fit
// leaves the default.

const std::string kSettings = kToolSettingsKey;
const std::string kProfile0 = kToolProfilesPrefix + "0";
const std::string kProfile3 = kToolProfilesPrefix + "3";
const std::string kLongProfileName(79, 'P');

constexpr std::uint32_t kProfile0BoardType = 5;
constexpr std::uint32_t kProfile3BoardType = 3;
constexpr std::uint32_t kLongProfileBoardType = 79;
constexpr std::uint32_t kDefaultLocation = 0xD000;
constexpr std::uint32_t kDefaultIrq = 11;

enum class BoardLibrary { usual, noCancel, none };

struct RegistryCase {
    const char* label;
    std::function<void()> write;
    int openResult;
    std::uint32_t boardType;
    std::uint32_t location;
    std::uint32_t irq;
    BoardLibrary library;
    bool monitor;
};

void Bytes(HKEY root, const std::string& key, const char* value, const std::string& bytes, DWORD type)
{
    scratch_registry::SetBytes(root, key, value, bytes.data(), static_cast<DWORD>(bytes.size()), type);
}

void ProfileBytes(const char* value, const std::string& bytes, DWORD type)
{
    Bytes(HKEY_CURRENT_USER, kProfile0, value, bytes, type);
}

void DriverBytes(const char* value, const std::string& bytes, DWORD type)
{
    Bytes(HKEY_LOCAL_MACHINE, kHostDriverKey, value, bytes, type);
}

std::string Le32(std::uint32_t value)
{
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

const std::string kNoCancel = "VCI11UN6_NOCANCEL.DLL";

std::vector<RegistryCase> RegistryCases()
{
    using U = BoardLibrary;
    const std::uint32_t t0 = kProfile0BoardType;
    const std::uint32_t loc = kDefaultLocation;
    const std::uint32_t irq = kDefaultIrq;
    return {
        {"nothing_odd", [] {}, 1, t0, loc, irq, U::usual, false},
        // "HardwareProfile", read with 80 bytes.
        {"profile_as_dword", [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", Le32(3), REG_DWORD); }, 1, 1,
         loc, irq, U::usual, false},
        {"profile_unterminated_short",
         [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", "3", REG_BINARY); }, 1, kProfile3BoardType, loc,
         irq, U::usual, false},
        {"profile_79_characters",
         [] { scratch_registry::SetText(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName); }, 1,
         kLongProfileBoardType, loc, irq, U::usual, false},
        {"profile_80_characters",
         [] { scratch_registry::SetText(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName + "P"); },
         1, t0, loc, irq, U::usual, false},
        {"profile_80_bytes_unterminated",
         [] { Bytes(HKEY_CURRENT_USER, kSettings, "HardwareProfile", kLongProfileName + "P", REG_BINARY); }, 1, t0,
         loc, irq, U::usual, false},
        // Numbers, read with 4 bytes.
        {"boardtype_as_text", [] { ProfileBytes("Boardtype", std::string("8\0", 2), REG_SZ); }, 1, 1, loc, irq,
         U::usual, false},
        {"boardtype_four_bytes_of_text", [] { ProfileBytes("Boardtype", std::string("100\0", 4), REG_SZ); }, 1,
         0x00303031, loc, irq, U::usual, false},
        {"boardtype_as_binary", [] { ProfileBytes("Boardtype", Le32(8), REG_BINARY); }, 1, 8, 0, irq, U::usual,
         false},
        {"boardtype_as_qword", [] { ProfileBytes("Boardtype", Le32(8) + Le32(0), REG_QWORD); }, 1, 1, loc, irq,
         U::usual, false},
        {"location_two_bytes", [] { ProfileBytes("Location", std::string("\x00\x01", 2), REG_BINARY); }, 1, t0, loc,
         irq, U::usual, false},
        {"irq_one_byte", [] { ProfileBytes("IRQ", std::string("\x05", 1), REG_BINARY); }, 1, t0, loc, irq, U::usual,
         false},
        {"irq_as_binary", [] { ProfileBytes("IRQ", Le32(0x105), REG_BINARY); }, 1, t0, loc, 0x105, U::usual, false},
        // "VCIDLL", read with 255 bytes.
        {"library_text", [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", kNoCancel); }, 1,
         t0, loc, irq, U::noCancel, false},
        {"library_unterminated", [] { DriverBytes("VCIDLL", kNoCancel, REG_BINARY); }, 1, t0, loc, irq, U::noCancel,
         false},
        {"library_255_bytes_unterminated", [] { DriverBytes("VCIDLL", std::string(255, 'L'), REG_BINARY); }, 1, t0,
         loc, irq, U::usual, false},
        {"library_300_characters",
         [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", std::string(300, 'L')); }, 1, t0,
         loc, irq, U::usual, false},
        {"library_254_characters_naming_nothing",
         [] { scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", std::string(250, 'L') + ".DLL"); },
         0, t0, loc, irq, U::none, false},
        {"library_as_dword", [] { DriverBytes("VCIDLL", std::string("ABC\0", 4), REG_DWORD); }, 0, t0, loc, irq,
         U::none, false},
        // "CANMonitor", read with 4 bytes.
        {"monitor_as_text", [] { DriverBytes("CANMonitor", std::string("1\0", 2), REG_SZ); }, 1, t0, loc, irq,
         U::usual, false},
        {"monitor_as_binary", [] { DriverBytes("CANMonitor", Le32(1), REG_BINARY); }, 1, t0, loc, irq, U::usual,
         true},
        {"monitor_as_qword", [] { DriverBytes("CANMonitor", Le32(1) + Le32(0), REG_QWORD); }, 1, t0, loc, irq,
         U::usual, false},
    };
}

class RegistryValueTest : public BadInputTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryValueTest, GivesTheValueOrTheDefault)
{
    const RegistryCase& registry = GetParam();
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfile0, "Boardtype", kProfile0BoardType);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfile3, "Boardtype", kProfile3BoardType);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kToolProfilesPrefix + kLongProfileName, "Boardtype",
                                kLongProfileBoardType);
    registry.write();
    EnterOpenRoute(OpenRoute::boardProfile);

    EXPECT_EQ(Open(kRate), registry.openResult);
    EXPECT_TRUE(message_boxes::Shown().empty());
    const std::vector<SimCall> prepare = CallsNamed("VCI_PrepareBoard");
    if (registry.library == BoardLibrary::none) {
        EXPECT_TRUE(prepare.empty());
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_BOARD), 0);
    } else {
        ASSERT_EQ(prepare.size(), 1u);
        EXPECT_EQ(prepare[0].args[0], registry.boardType);
        EXPECT_EQ(prepare[0].args[1], registry.location & 0xFFFF);
        EXPECT_EQ(prepare[0].args[2], registry.irq & 0xFF);
        EXPECT_EQ(GetModuleHandleA(kNoCancel.c_str()) != nullptr, registry.library == BoardLibrary::noCancel);
        EXPECT_EQ(GetModuleHandleA("VCI11UN6.DLL") != nullptr, registry.library == BoardLibrary::usual);

        debug_output::Clear();
        EXPECT_EQ(Send(0x100, {1}), 1);
        EXPECT_EQ(debug_output::Writes().empty(), !registry.monitor);
    }
    EXPECT_EQ(Close(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryValueTest, ::testing::ValuesIn(RegistryCases()),
                         LabelOf<RegistryCase>);

// ---------------------------------------------------------------------------
// Vendor libraries that answer with garbage: handles that are no board's,
// counts that mean nothing, success without the work, records full to the
// brim. The driver gives its rule's result and writes only its outputs.

class GarbageResultTest;

struct GarbageCase {
    const char* label;
    OpenRoute path;
    std::function<void()> script; // before CANOpen
    int openResult;
    std::function<void(GarbageResultTest&)> afterOpen; // checks on the open line; may be empty
};

class GarbageResultTest : public BadInputTest, public ::testing::WithParamInterface<GarbageCase> {
public:
    int ReceiveInto(GuardedOutputs& out, std::uint32_t timeoutMs) { return Receive(out, timeoutMs); }
};

// A receive after the script, with or without a frame waiting.
void ExpectReceive(GarbageResultTest& test, OpenRoute path, bool frameWaiting, std::uint32_t wanted, int result,
                   std::uint32_t length, std::array<std::uint8_t, 8> data)
{
    if (frameWaiting) {
        const SimFrame frame = MakeFrame(kFrameId, {0x11, 0x22, 0x33});
        ASSERT_EQ(simhub_inject(RouteLibrary(path), &frame), 1);
    }
    GuardedOutputs out(wanted);
    EXPECT_EQ(test.ReceiveInto(out, 3), result);
    EXPECT_EQ(out.identifier, wanted);
    EXPECT_EQ(out.length, length);
    EXPECT_EQ(out.data, data);
    EXPECT_TRUE(out.GuardsIntact());
}

std::array<std::uint8_t, 8> Sentinels()
{
    std::array<std::uint8_t, 8> data;
    data.fill(GuardedOutputs::kDataSentinel);
    return data;
}

std::vector<GarbageCase> GarbageCases()
{
    const std::array<std::uint8_t, 8> frameData{0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<std::uint8_t, 8> allFF{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return {
        // Board handles that no board has: the set-up fails on them.
        {"prepare_gives_a_foreign_handle", OpenRoute::boardProfile, [] { simhub_script_result("VCI_PrepareBoard", 0x7FFF, 0, 0); },
         0, {}},
        {"prepare_gives_handle_0_without_a_board", OpenRoute::boardProfile,
         [] { simhub_script_result("VCI_PrepareBoard", 0, 0, 0); }, 0, {}},
        {"queue_handles_at_their_limit", OpenRoute::boardProfile,
         [] {
             simhub_set_value("board.tx_queue", 0xFFFF);
             simhub_set_value("board.rx_queue", 0xFFFF);
         },
         1,
         [](GarbageResultTest& test) {
             EXPECT_EQ(CallsNamed("VCI_AssignRxQueObj").at(0).args[1], 0xFFFFu);
             ExpectReceive(test, OpenRoute::boardProfile, true, kFrameId, 1, 3, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
         }},
        // Counts: the driver reads one object whatever the count says.
        {"read_count_far_too_high", OpenRoute::boardProfile, [] {}, 1,
         [frameData](GarbageResultTest& test) {
             simhub_script_result("VCI_ReadQueObj", 1000, 0, 0);
             ExpectReceive(test, OpenRoute::boardProfile, true, kFrameId, 1, 3, frameData);
         }},
        {"read_count_without_a_frame", OpenRoute::boardProfile, [] {}, 1,
         [allFF](GarbageResultTest& test) {
             // The object still holds the wanted identifier and DLC 0.
             simhub_script_result("VCI_ReadQueObj", 7, 0, 0);
             ExpectReceive(test, OpenRoute::boardProfile, false, kFrameId, 1, 0, allFF);
         }},
        {"read_count_most_negative", OpenRoute::boardProfile, [] {}, 1,
         [](GarbageResultTest& test) {
             simhub_script_result("VCI_ReadQueObj", static_cast<std::int32_t>(0x80000000u), 0, 0);
             ExpectReceive(test, OpenRoute::boardProfile, true, kFrameId, 0, GuardedOutputs::kLengthSentinel, Sentinels());
         }},
        // Success without the work: the zeroed message matches identifier 0 only.
        {"read_success_without_a_message_for_id_0", OpenRoute::channel, [] {}, 1,
         [](GarbageResultTest& test) {
             simhub_script_result("canChannelReadMessage", 0, 0, 0);
             ExpectReceive(test, OpenRoute::channel, false, 0, 1, 0, Sentinels());
         }},
        {"read_success_without_a_message", OpenRoute::channel, [] {}, 1,
         [](GarbageResultTest& test) {
             simhub_script_result("canChannelReadMessage", 0, 0, 0);
             ExpectReceive(test, OpenRoute::channel, true, kFrameId, 0, GuardedOutputs::kLengthSentinel, Sentinels());
         }},
        // Handles that were never written.
        {"enumerator_open_without_a_handle", OpenRoute::channel,
         [] { simhub_script_result("vciEnumDeviceOpen", 0, 0, 0); }, 1,
         [](GarbageResultTest&) { EXPECT_EQ(simhub_calls_named("VCI_PrepareBoard") +
                                           simhub_calls_named("VCI2_PrepareBoard"),
                                       1u) << "no device enumerated: the board opens"; }},
        {"device_open_without_a_handle", OpenRoute::channel, [] { simhub_script_result("vciDeviceOpen", 0, 0, 0); }, 0,
         {}},
        {"channel_open_without_a_handle", OpenRoute::channel, [] { simhub_script_result("canChannelOpen", 0, 0, 0); }, 0,
         {}},
        // The hardware registry: an entry number at its limit, a record full to
        // its last byte with a board type of all ones.
        {"registry_entry_and_record_at_their_limits", OpenRoute::boardProfile,
         [] {
             simhub_set_present(SIM_LIB_HW_REGISTRY, 1);
             scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
             simhub_set_value("xat.default_entry", -1);
             std::array<std::uint8_t, 616> record;
             record.fill('T');
             for (int i = 0; i < 4; ++i) {
                 record[2 + i] = 0xFF;
             }
             simhub_set_blob("xat.config", record.data(), static_cast<std::uint32_t>(record.size()));
         },
         1,
         [](GarbageResultTest&) {
             const std::vector<SimCall> prepare = CallsNamed("VCI2_PrepareBoard");
             ASSERT_EQ(prepare.size(), 1u);
             EXPECT_EQ(prepare[0].args[0], 0xFFFFFFFFu);
             EXPECT_EQ(prepare[0].args[1], 0xFFFFFFFFu);
             EXPECT_EQ(prepare[0].args[3], 254u); // the text cut inside its buffer
         }},
    };
}

TEST_P(GarbageResultTest, GivesTheRuleResultAndWritesOnlyItsOutputs)
{
    const GarbageCase& garbage = GetParam();
    EnterOpenRoute(garbage.path);
    garbage.script();
    EXPECT_EQ(Open(kRate), garbage.openResult);
    if (garbage.afterOpen) {
        garbage.afterOpen(*this);
    }
    EXPECT_EQ(Close(), 1);
    for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
        EXPECT_EQ(simhub_library_loaded(lib), 0) << "library " << lib;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, GarbageResultTest, ::testing::ValuesIn(GarbageCases()),
                         LabelOf<GarbageCase>);

} // namespace
