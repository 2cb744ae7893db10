// The channel path: the open sequence against vcinpl.dll, its bit timing, the
// message record on send, and the receive loop with its identifier filter and
// timeout. A step that fails and an entry that is missing are rows of the fault
// sweep's tables; bad arguments and rates outside the table are rows of the
// bad-input tables.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/fake_clock.h"
#include "interfaces/channel_interface.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kFailure = static_cast<std::int32_t>(0x80000001u);
constexpr std::uint64_t kFirstDeviceId = 0x53494D0000000001ull; // the stand-in's device 0

// The calls of a successful open, in order.
const std::vector<std::string> kOpenSequence{
    "vciInitialize",  "vciEnumDeviceOpen",    "vciEnumDeviceNext", "vciEnumDeviceClose",
    "vciDeviceOpen",  "canControlOpen",       "canControlInitialize", "canControlStart",
    "canChannelOpen", "canChannelInitialize", "canChannelActivate",
};

const std::array<int, 4> kChannelObjects{SIM_OBJ_ENUMERATOR, SIM_OBJ_DEVICE, SIM_OBJ_CONTROLLER, SIM_OBJ_CHANNEL};

std::vector<std::uint32_t> ArgsOf(const SimCall& call)
{
    return {call.args, call.args + call.argc};
}

SimCall OnlyCall(const char* entry)
{
    const std::vector<SimCall> calls = CallsNamed(entry);
    EXPECT_EQ(calls.size(), 1u) << entry;
    return calls.empty() ? SimCall{} : calls.front();
}

Bytes PayloadOf(const SimCall& call)
{
    return {call.payload, call.payload + call.payload_size};
}

// A ChannelMessage as the library sees it: little-endian, 20 bytes.
Bytes MessageBytes(std::uint32_t identifier, std::uint32_t info, const Bytes& data)
{
    Bytes bytes(20, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[4 + i] = static_cast<std::uint8_t>(identifier >> (8 * i));
        bytes[8 + i] = static_cast<std::uint8_t>(info >> (8 * i));
    }
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) {
        bytes[12 + i] = data[i];
    }
    return bytes;
}

class ChannelPathTest : public DriverTest {
protected:
    // The library's info and status messages take reads of their own; the
    // tests of the read loop count reads, so those messages are off here
    // (the messages themselves meet the loop in ChannelMessageTypeTest).
    void SetUp() override
    {
        DriverTest::SetUp();
        simhub_set_value("vcinpl.info_messages", 0);
    }

    void TearDown() override
    {
        DriverTest::TearDown();
        // A test that leaves a use of the channel library behind must not hand
        // a loaded stand-in to the next test of this process.
        FreeLeftLoads({"vcinpl.dll"});
    }

    void OpenLine(std::uint32_t bitRate = 125)
    {
        ASSERT_EQ(Open(bitRate), 1);
        ASSERT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 1);
    }

    int Receive(std::uint32_t identifier, std::uint32_t& length, std::uint8_t* data, std::uint32_t timeoutMs)
    {
        std::uint32_t wanted = identifier;
        return api.receive(&wanted, &length, data, timeoutMs);
    }

    static void Inject(const SimFrame& frame) { ASSERT_EQ(simhub_inject(SIM_LIB_CHANNEL, &frame), 1); }

    static std::size_t Reads() { return CallsNamed("canChannelReadMessage").size(); }
};

// ---------------------------------------------------------------------------
// The main path.

TEST_F(ChannelPathTest, OpenRunsTheSequenceWithItsArgumentsAndTouchesNoBoard)
{
    ASSERT_EQ(Open(125), 1);

    EXPECT_EQ(CallNamesOf(SIM_LIB_CHANNEL), kOpenSequence);
    const SimCall enumOpen = OnlyCall("vciEnumDeviceOpen");
    const SimCall enumNext = OnlyCall("vciEnumDeviceNext");
    const SimCall enumClose = OnlyCall("vciEnumDeviceClose");
    const SimCall deviceOpen = OnlyCall("vciDeviceOpen");
    const SimCall controlOpen = OnlyCall("canControlOpen");
    const SimCall controlInit = OnlyCall("canControlInitialize");
    const SimCall controlStart = OnlyCall("canControlStart");
    const SimCall channelOpen = OnlyCall("canChannelOpen");
    const SimCall channelInit = OnlyCall("canChannelInitialize");
    const SimCall channelActivate = OnlyCall("canChannelActivate");

    EXPECT_EQ(OnlyCall("vciInitialize").argc, 0u);
    ASSERT_EQ(enumOpen.argc, 1u);
    EXPECT_NE(enumOpen.args[0], 0u); // address of the enumerator handle
    const std::uint32_t enumerator = enumNext.args[0];
    EXPECT_NE(enumerator, 0u);
    EXPECT_NE(enumNext.args[1], 0u);
    EXPECT_EQ(ArgsOf(enumClose), (std::vector<std::uint32_t>{enumerator}));

    // The first device's identifier, passed by address.
    ASSERT_EQ(deviceOpen.payload_size, 8u);
    std::uint64_t deviceId = 0;
    std::memcpy(&deviceId, deviceOpen.payload, sizeof deviceId);
    EXPECT_EQ(deviceId, kFirstDeviceId);

    const std::uint32_t device = controlOpen.args[0];
    EXPECT_NE(device, 0u);
    ASSERT_EQ(controlOpen.argc, 3u);
    EXPECT_EQ(controlOpen.args[1], 0u);
    const std::uint32_t control = controlInit.args[0];
    EXPECT_NE(control, 0u);
    EXPECT_EQ(ArgsOf(controlInit), (std::vector<std::uint32_t>{control, 1, 0x03, 0x1C}));
    EXPECT_EQ(ArgsOf(controlStart), (std::vector<std::uint32_t>{control, 1}));
    ASSERT_EQ(channelOpen.argc, 4u);
    EXPECT_EQ(channelOpen.args[0], device);
    EXPECT_EQ(channelOpen.args[1], 0u);
    EXPECT_EQ(channelOpen.args[2], 0u);
    const std::uint32_t channel = channelInit.args[0];
    EXPECT_NE(channel, 0u);
    EXPECT_EQ(ArgsOf(channelInit), (std::vector<std::uint32_t>{channel, 100, 50, 100, 50}));
    EXPECT_EQ(ArgsOf(channelActivate), (std::vector<std::uint32_t>{channel, 1}));

    EXPECT_EQ(simhub_objects_open(SIM_OBJ_ENUMERATOR), 0);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_DEVICE), 1);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_CONTROLLER), 1);
    EXPECT_EQ(simhub_objects_open(SIM_OBJ_CHANNEL), 1);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), 0);

    // The handles that the open stored are the ones that send and close use.
    ASSERT_EQ(Send(0x123, {1}), 1);
    EXPECT_EQ(OnlyCall("canChannelPostMessage").args[0], channel);
    const std::uint32_t before = simhub_call_count();
    ASSERT_EQ(Close(), 1);
    std::vector<std::string> closeNames;
    std::vector<std::uint32_t> closeHandles;
    for (std::uint32_t i = before; i < simhub_call_count(); ++i) {
        SimCall call{};
        ASSERT_EQ(simhub_call_get(i, &call), 1);
        closeNames.emplace_back(call.entry);
        closeHandles.push_back(call.args[0]);
    }
    EXPECT_EQ(closeNames, (std::vector<std::string>{"vciDeviceClose", "canControlClose", "canChannelClose"}));
    EXPECT_EQ(closeHandles, (std::vector<std::uint32_t>{device, control, channel}));
    for (const int object : kChannelObjects) {
        EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
    }
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 0);
}

TEST_F(ChannelPathTest, ReceiveDeliversAMatchingFrame)
{
    OpenLine();
    Inject(MakeFrame(0x2A5, {0x11, 0x22, 0x33, 0x44, 0x55}));

    std::uint32_t identifier = 0x2A5;
    std::uint32_t length = 0xDEAD;
    std::array<std::uint8_t, 8> data{};
    ASSERT_EQ(api.receive(&identifier, &length, data.data(), 100), 1);
    EXPECT_EQ(identifier, 0x2A5u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(data, (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0}));

    const SimCall read = CallsNamed("canChannelReadMessage").front();
    ASSERT_EQ(read.argc, 3u);
    EXPECT_EQ(read.args[0], OnlyCall("canChannelActivate").args[0]);
    EXPECT_EQ(read.args[1], 1u); // waits at most 1 ms per read
}

// ---------------------------------------------------------------------------
// Bit timing.

struct TimingRow {
    std::uint32_t bitRate;
    std::uint32_t bt0;
    std::uint32_t bt1;
};

std::ostream& operator<<(std::ostream& out, const TimingRow& row)
{
    return out << row.bitRate << " kbit/s";
}

class ChannelTimingTest : public ChannelPathTest, public ::testing::WithParamInterface<TimingRow> {};

TEST_P(ChannelTimingTest, ProgramsTheRatesPair)
{
    const TimingRow& row = GetParam();
    ASSERT_EQ(Open(row.bitRate), 1);
    const SimCall init = OnlyCall("canControlInitialize");
    EXPECT_EQ(ArgsOf(init), (std::vector<std::uint32_t>{init.args[0], 1, row.bt0, row.bt1}));
}

INSTANTIATE_TEST_SUITE_P(AllRates, ChannelTimingTest,
                         ::testing::Values(TimingRow{10, 0x31, 0x1C}, TimingRow{20, 0x18, 0x1C},
                                           TimingRow{50, 0x09, 0x1C}, TimingRow{100, 0x04, 0x1C},
                                           TimingRow{125, 0x03, 0x1C}, TimingRow{250, 0x01, 0x1C},
                                           TimingRow{500, 0x00, 0x1C}, TimingRow{800, 0x00, 0x16},
                                           TimingRow{1000, 0x00, 0x14}),
                         [](const ::testing::TestParamInfo<TimingRow>& row) {
                             return std::to_string(row.param.bitRate);
                         });

// ---------------------------------------------------------------------------
// Send.

TEST_F(ChannelPathTest, SendPostsTheMessageRecordByteExact)
{
    struct Case {
        std::uint32_t identifier;
        Bytes data;
    };
    const Case cases[] = {
        {0x123, {0xA1, 0xB2, 0xC3}},
        {0x1ABCDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, // the identifier passes unchanged, all 32 bits
        {0x7FF, {}},                            // length 0: DLC 0, eight zero bytes
    };
    OpenLine();
    const std::uint8_t junk[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const std::size_t posted = CallsNamed("canChannelPostMessage").size();
        const std::uint8_t* data = c.data.empty() ? junk : c.data.data();
        ASSERT_EQ(api.send(c.identifier, static_cast<std::uint32_t>(c.data.size()), data), 1);
        const std::vector<SimCall> posts = CallsNamed("canChannelPostMessage");
        ASSERT_EQ(posts.size(), posted + 1);
        const std::uint32_t info = static_cast<std::uint32_t>(c.data.size()) << 16; // message type 0
        EXPECT_EQ(PayloadOf(posts.back()), MessageBytes(c.identifier, info, c.data));
    }
}

TEST_F(ChannelPathTest, SendGivesZeroWhenThePostFails)
{
    OpenLine();
    simhub_script_result("canChannelPostMessage", kFailure, 1, 1);
    EXPECT_EQ(Send(0x100, {1, 2}), 0);
    EXPECT_EQ(Send(0x100, {1, 2}), 1);
    EXPECT_EQ(CallsNamed("canChannelPostMessage").size(), 2u);
}

// ---------------------------------------------------------------------------
// Receive.

TEST_F(ChannelPathTest, ReceiveConsumesFramesOfOtherIdentifiers)
{
    OpenLine();
    Inject(MakeFrame(0x100, {1}));
    Inject(MakeFrame(0x10000123, {2})); // differs only above bit 15
    Inject(MakeFrame(0x123, {3, 4}));
    Inject(MakeFrame(0x0, {5}));

    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    ASSERT_EQ(Receive(0x123, length, data.data(), 50), 1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(data[1], 4);
    EXPECT_EQ(Reads(), 3u);

    // Identifier 0 is an identifier like any other, not a wildcard.
    ASSERT_EQ(Receive(0x0, length, data.data(), 50), 1);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(data[0], 5);

    // The frames dropped on the way are gone.
    EXPECT_EQ(Receive(0x100, length, data.data(), 3), 0);
}

TEST_F(ChannelPathTest, ReceiveAfterSetReceiveMaskStillFiltersItself)
{
    OpenLine();
    const std::size_t calls = simhub_call_count();
    EXPECT_EQ(SetReceiveMask(0x321), 1);
    EXPECT_EQ(simhub_call_count(), calls);

    Inject(MakeFrame(0x100, {1}));
    Inject(MakeFrame(0x321, {2}));
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    ASSERT_EQ(Receive(0x321, length, data.data(), 50), 1);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(Reads(), 2u);
}

// With the tick count moving on by 1 per read, a timeout of T gives T + 1
// reads: the time is compared before each read. Near the 32-bit wrap the
// count is the same.
TEST_F(ChannelPathTest, ReceiveTimesOutAfterTheTimeoutLeavingTheOutputs)
{
    struct Case {
        std::uint32_t startTick;
        std::uint32_t timeoutMs;
        std::size_t reads;
    };
    const Case cases[] = {
        {1000, 0, 1},
        {1000, 5, 6},
        {0xFFFFFFFE, 5, 6},
        {0xFFFFFFFF, 0, 1},
        {0xFFFFFFF0, 40, 41},
    };
    OpenLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startTick << " timeout " << c.timeoutMs);
        fake_clock::Reset(c.startTick, 1);
        const std::size_t before = Reads();
        std::uint32_t length = 0xA5A5A5A5;
        std::array<std::uint8_t, 8> data;
        data.fill(0x5A);
        EXPECT_EQ(Receive(0x123, length, data.data(), c.timeoutMs), 0);
        EXPECT_EQ(Reads() - before, c.reads);
        EXPECT_EQ(length, 0xA5A5A5A5u);
        EXPECT_EQ(data, (std::array<std::uint8_t, 8>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}));
    }
}

TEST_F(ChannelPathTest, ReceiveWithTimeoutZeroReadsWhileTheTickStands)
{
    OpenLine();
    fake_clock::Script({5000, 5000, 5000, 5000, 5001});
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    EXPECT_EQ(Receive(0x123, length, data.data(), 0), 0);
    EXPECT_EQ(Reads(), 4u);

    // A frame that is there is taken by the one read.
    Inject(MakeFrame(0x123, {9}));
    EXPECT_EQ(Receive(0x123, length, data.data(), 0), 1);
    EXPECT_EQ(data[0], 9);
}

TEST_F(ChannelPathTest, ReceiveDeliversTheFrameOfTheReadDuringWhichTheTimeRanOut)
{
    OpenLine();
    simhub_script_result("canChannelReadMessage", kFailure, 1, 2);
    Inject(MakeFrame(0x123, {7}));
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    // Reads at elapsed 0, 1 and 2; the third one, after which 3 > 2 ms have
    // passed, brings the frame.
    EXPECT_EQ(Receive(0x123, length, data.data(), 2), 1);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(Reads(), 3u);
}

TEST_F(ChannelPathTest, ReceiveWithTheLongestTimeoutEndsOnlyOnAMatch)
{
    OpenLine();
    fake_clock::Reset(1000, 0x10000000); // the tick runs round the clock many times over
    simhub_script_result("canChannelReadMessage", kFailure, 1, 60);
    Inject(MakeFrame(0x200, {1}));
    Inject(MakeFrame(0x123, {2}));
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    EXPECT_EQ(Receive(0x123, length, data.data(), 0xFFFFFFFF), 1);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(Reads(), 62u);
}

// While no channel is open on the channel branch (a failed attempt, or after
// the CANClose that closed it while another use keeps the library loaded),
// CANReceive has nothing to wait on: it gives 0 at once and reads nothing,
// also with the longest timeout.
TEST_F(ChannelPathTest, ReceiveWithoutAnOpenChannelGivesZeroAtOnce)
{
    EXPECT_EQ(Open(83), 0); // not a channel rate: the attempt fails and keeps its use
    ASSERT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 1);
    std::uint32_t length = 0x77;
    std::array<std::uint8_t, 8> data{};
    for (const std::uint32_t timeoutMs : {0u, 2000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Receive(0x123, length, data.data(), timeoutMs), 0) << timeoutMs;
    }
    EXPECT_EQ(Reads(), 0u);
    EXPECT_EQ(length, 0x77u);

    // A line opened afterwards works: frames are posted and received, and
    // the CANClose calls close it; the second one drops the failed attempt's
    // use and frees the library.
    OpenLine(125);
    EXPECT_EQ(Send(0x10, {1}), 1);
    EXPECT_EQ(CallsNamed("canChannelPostMessage").size(), 1u);
    Inject(MakeFrame(0x123, {4}));
    EXPECT_EQ(Receive(0x123, length, data.data(), 2000), 1);
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(CallsNamed("canChannelClose").size(), 1u);
    for (const int object : kChannelObjects) {
        EXPECT_EQ(simhub_objects_open(object), 0) << "object kind " << object;
    }

    // The channel is closed, the failed attempt's use still holds the library.
    const std::size_t reads = Reads();
    EXPECT_EQ(Receive(0x123, length, data.data(), 0xFFFFFFFF), 0);
    EXPECT_EQ(Reads(), reads);
    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 0);
}

TEST_F(ChannelPathTest, ReceiveCopiesAtMostEightBytesAndReportsTheDlcAsReceived)
{
    struct Case {
        std::uint8_t dlc;
        std::size_t copied;
    };
    const Case cases[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {12, 8}, {15, 8}};
    OpenLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dlc));
        Inject(MakeFrameWithDlc(0x321, c.dlc, {1, 2, 3, 4, 5, 6, 7, 8}));
        std::uint32_t length = 0xFFFF;
        std::array<std::uint8_t, 12> buffer;
        buffer.fill(0xEE);
        ASSERT_EQ(Receive(0x321, length, buffer.data(), 50), 1);
        EXPECT_EQ(length, c.dlc);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const std::uint8_t expected = i < c.copied ? static_cast<std::uint8_t>(i + 1) : 0xEE;
            EXPECT_EQ(buffer[i], expected) << "byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The library's own messages. Besides frames, the channel's queue holds the
// messages of the library itself: info and status messages once the
// controller has started, timer-overrun messages, error messages for error
// frames. Whatever their identifier field, they are not frames: none ends a
// wait, nothing of them is copied, and the wait goes on as for a frame of
// another identifier.
constexpr std::uint32_t kDataType = 0;

struct MessageTypeCase {
    const char* label;
    std::uint32_t messageId; // the identifier field of the library's messages
    std::uint32_t wanted;
    bool frame;              // a frame of the wanted identifier follows them
};

class ChannelMessageTypeTest : public DriverTest, public ::testing::WithParamInterface<MessageTypeCase> {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        FreeLeftLoads({"vcinpl.dll"});
    }
};

TEST_P(ChannelMessageTypeTest, OnlyADataFrameEndsTheWait)
{
    const MessageTypeCase& c = GetParam();
    simhub_set_value("vcinpl.message_id", static_cast<std::int32_t>(c.messageId));
    ASSERT_EQ(Open(125), 1);
    simhub_set_value("vcinpl.timer_overruns", 1);
    simhub_set_value("vcinpl.error_frames", 1);
    if (c.frame) {
        const SimFrame frame = MakeFrame(c.wanted, {0x5A, 0x6B});
        ASSERT_EQ(simhub_inject(SIM_LIB_CHANNEL, &frame), 1);
    }

    const std::uint32_t mark = simhub_call_count();
    std::uint32_t identifier = c.wanted;
    std::uint32_t length = 0x77;
    std::array<std::uint8_t, 8> data;
    data.fill(0xAA);
    EXPECT_EQ(api.receive(&identifier, &length, data.data(), 20), c.frame ? 1 : 0);

    // Every type of the library's own was read, each with that identifier,
    // before the wait ended.
    std::vector<std::uint32_t> types;
    for (std::uint32_t i = mark; i < simhub_call_count(); ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && std::string(call.entry) == "canChannelReadMessage" && call.result == 0) {
            std::uint32_t messageId = 0;
            std::uint32_t info = 0;
            std::memcpy(&messageId, call.payload + 4, sizeof messageId);
            std::memcpy(&info, call.payload + 8, sizeof info);
            if ((info & 0xFF) != kDataType) {
                EXPECT_EQ(messageId, c.messageId);
                EXPECT_NE((info >> 16) & 0xF, 0u) << "a message with no data bytes shows no copy";
            }
            types.push_back(info & 0xFF);
        }
    }
    std::vector<std::uint32_t> kinds = types;
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    EXPECT_EQ(kinds, c.frame ? (std::vector<std::uint32_t>{0, 1, 2, 3, 4}) : (std::vector<std::uint32_t>{1, 2, 3, 4}));
    if (c.frame) {
        EXPECT_EQ(types.back(), kDataType);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(data, (std::array<std::uint8_t, 8>{0x5A, 0x6B, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    } else {
        // The wait went on until the time ran out, and nothing was written.
        EXPECT_GT(CallsNamed("canChannelReadMessage").size(), types.size());
        EXPECT_EQ(length, 0x77u);
        EXPECT_EQ(data, (std::array<std::uint8_t, 8>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    }
    EXPECT_EQ(identifier, c.wanted);
}

INSTANTIATE_TEST_SUITE_P(Waits, ChannelMessageTypeTest,
                         ::testing::Values(MessageTypeCase{"EveryTypeThenTheFrame", 0x123, 0x123, true},
                                           MessageTypeCase{"OnlyMessagesUntilTheTimeout", 0x123, 0x123, false},
                                           MessageTypeCase{"IdentifierZero", 0, 0, false},
                                           MessageTypeCase{"IdentifierZeroThenTheFrame", 0, 0, true}),
                         LabelOf<MessageTypeCase>);

// What the driver meets: the stand-in's messages at each change of the line,
// driven through the library's own entry points. Start gives three info
// messages and the status of a running line, stop and reset one info message
// and a stopped status, an error frame reaches a started controller only,
// and a timer overrun comes on request.
TEST_F(DriverTest, TheChannelStandInReportsEachChangeOfTheLine)
{
    HMODULE library = LoadLibraryA("vcinpl.dll");
    ASSERT_NE(library, nullptr);
    const auto entry = [&](const char* name) { return GetProcAddress(library, name); };
    const auto enumOpen = std::bit_cast<VciEnumDeviceOpenFn>(entry("vciEnumDeviceOpen"));
    const auto enumNext = std::bit_cast<VciEnumDeviceNextFn>(entry("vciEnumDeviceNext"));
    const auto deviceOpen = std::bit_cast<VciDeviceOpenFn>(entry("vciDeviceOpen"));
    const auto controlOpen = std::bit_cast<CanControlOpenFn>(entry("canControlOpen"));
    const auto controlInit = std::bit_cast<CanControlInitializeFn>(entry("canControlInitialize"));
    const auto controlStart = std::bit_cast<CanControlStartFn>(entry("canControlStart"));
    const auto channelOpen = std::bit_cast<CanChannelOpenFn>(entry("canChannelOpen"));
    const auto channelActivate = std::bit_cast<CanChannelActivateFn>(entry("canChannelActivate"));
    const auto read = std::bit_cast<CanChannelReadMessageFn>(entry("canChannelReadMessage"));
    const auto closeDevice = std::bit_cast<VciDeviceCloseFn>(entry("vciDeviceClose"));
    const auto closeControl = std::bit_cast<CanControlCloseFn>(entry("canControlClose"));
    const auto closeChannel = std::bit_cast<CanChannelCloseFn>(entry("canChannelClose"));

    VciHandle enumerator = nullptr;
    VciHandle device = nullptr;
    VciHandle control = nullptr;
    VciHandle channel = nullptr;
    DeviceInfo info{};
    ASSERT_EQ(enumOpen(&enumerator), 0);
    ASSERT_EQ(enumNext(enumerator, &info), 0);
    ASSERT_EQ(deviceOpen(info.deviceId, &device), 0);
    ASSERT_EQ(controlOpen(device, 0, &control), 0);
    simhub_set_value("vcinpl.message_id", 0x65);
    ASSERT_EQ(controlInit(control, 1, 0x03, 0x1C), 0);
    ASSERT_EQ(controlStart(control, TRUE), 0);
    ASSERT_EQ(channelOpen(device, 0, FALSE, &channel), 0);
    ASSERT_EQ(channelActivate(channel, TRUE), 0);

    // (type, data length code, data bytes) of each message read until none waits.
    using Message = std::pair<std::uint32_t, Bytes>;
    const auto drain = [&] {
        std::vector<Message> messages;
        ChannelMessage message{};
        while (read(channel, 0, &message) == 0) {
            EXPECT_EQ(message.identifier, 0x65u);
            const std::uint32_t dlc = (message.info >> 16) & 0xF;
            messages.emplace_back(message.info & 0xFF, Bytes(message.data, message.data + dlc));
        }
        return messages;
    };
    // Reset before the start: the controller was stopped already, so no status.
    EXPECT_EQ(drain(), (std::vector<Message>{{1, {3, 0, 0}}, {1, {1, 0x03, 0x1C}}, {1, {4, 0x03, 0x1C}},
                                             {1, {5, 1, 0}}, {3, {0, 0, 0}}}));
    simhub_set_value("vcinpl.error_frames", 1);
    simhub_set_value("vcinpl.timer_overruns", 2);
    EXPECT_EQ(drain(), (std::vector<Message>{{4, {1, 0}}, {4, {1, 0}}, {2, {1, 0, 0, 0}}}));
    ASSERT_EQ(controlStart(control, FALSE), 0);
    simhub_set_value("vcinpl.error_frames", 2); // a stopped controller sees no error frame
    EXPECT_EQ(drain(), (std::vector<Message>{{1, {2, 0, 0}}, {3, {1, 0, 0}}}));

    EXPECT_EQ(closeChannel(channel), 0);
    EXPECT_EQ(closeControl(control), 0);
    EXPECT_EQ(closeDevice(device), 0);
    FreeLibrary(library);
}

} // namespace
