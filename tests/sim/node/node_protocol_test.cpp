// The simulated node's protocol logic without the bus: what its SDO server
// answers to requests that an upload client does not make, and how NMT
// commands move it between states.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "sim/node/built_in_dictionary.h"
#include "sim/node/nmt_slave.h"
#include "sim/node/sdo_server.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

using Frame = std::array<std::uint8_t, 8>;
constexpr NmtState kServing = NmtState::PreOperational;

// An upload in progress lives in `server` between calls, so a test is a sequence of Request calls
// on the same server, and `dictionary` shows what a download has written. Both are new for each
// test.
class SdoServerTest : public ::testing::Test {
protected:
    SdoReply Request(const Frame& request) { return HandleSdoRequest(server, dictionary, kServing, request, 0); }
    std::uint64_t HeartbeatMs() const { return dictionary.Number(0x1017, 0); }

    SdoServer server;
    ObjectDictionary dictionary = BuiltInDictionary(5, 0);
};

void ExpectAbort(const SdoReply& reply, std::uint32_t code)
{
    // Without this check a reply of no frames would be read below as if it had one. Bytes 4 to 7
    // of an abort hold the code, lowest byte first.
    ASSERT_EQ(reply.count, 1);
    EXPECT_EQ(reply.frames[0][0], 0x80);
    EXPECT_EQ(ReadLe32(&reply.frames[0][4]), code);
}

TEST_F(SdoServerTest, ExpeditedDownloadSetsTheHeartbeatTime)
{
    // 0x2B announces an expedited download with two of the four data bytes unused. The two used
    // ones, E8 03, are 0x03E8 = 1000 ms, lowest byte first.
    const SdoReply reply = Request({0x2B, 0x17, 0x10, 0x00, 0xE8, 0x03, 0x00, 0x00});
    ASSERT_EQ(reply.count, 1);
    EXPECT_EQ(reply.frames[0], (Frame{0x60, 0x17, 0x10, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(HeartbeatMs(), 1000);

    // Without a size the object takes its two bytes from the front.
    Request({0x22, 0x17, 0x10, 0x00, 0x32, 0x00, 0xAA, 0xBB});
    // 0x22 gives no size; 1017h is 16 bits wide, so 32 00 becomes 50 and AA BB is ignored.
    EXPECT_EQ(HeartbeatMs(), 50);
    const SdoReply upload = Request({0x40, 0x17, 0x10, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(upload.frames[0], (Frame{0x4B, 0x17, 0x10, 0x00, 0x32, 0x00, 0, 0}));
}

struct RefusedRequest {
    const char* label;
    Frame request;
    std::uint32_t code;
};

// Deriving from the fixture gives each row its own server and dictionary, so one refusal cannot
// influence the next.
class SdoServerRefusalTest : public SdoServerTest, public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(SdoServerRefusalTest, Aborts)
{
    ExpectAbort(Request(GetParam().request), GetParam().code);
    // The heartbeat time starts at 0 in this dictionary, so any other value means that a refused
    // request was written after all.
    EXPECT_EQ(HeartbeatMs(), 0);
}

// The command byte carries the size: 0x23 brings four bytes and 0x2F one, while 1017h takes
// exactly two. The segmented download is refused at its first frame, before any data is sent. In
// the block upload, byte 4 is the number of segments per block, and 0 is not allowed.
INSTANTIATE_TEST_SUITE_P(
    Requests, SdoServerRefusalTest,
    ::testing::Values(
        RefusedRequest{"WriteReadOnlyName", {0x2F, 0x08, 0x10, 0x00, 0x41, 0, 0, 0}, kAbortReadOnly},
        RefusedRequest{"WriteUnknownObject", {0x2F, 0x00, 0x20, 0x00, 0x41, 0, 0, 0}, kAbortNoObject},
        RefusedRequest{"HeartbeatTooLong", {0x23, 0x17, 0x10, 0x00, 1, 2, 3, 4}, kAbortLengthTooHigh},
        RefusedRequest{"HeartbeatTooShort", {0x2F, 0x17, 0x10, 0x00, 1, 0, 0, 0}, kAbortLengthTooLow},
        RefusedRequest{"SegmentedDownloadReadOnly", {0x21, 0x00, 0x10, 0x00, 4, 0, 0, 0}, kAbortReadOnly},
        RefusedRequest{"SegmentWithoutUpload", {0x60, 0, 0, 0, 0, 0, 0, 0}, kAbortCommand},
        RefusedRequest{"DownloadSegment", {0x00, 0, 0, 0, 0, 0, 0, 0}, kAbortCommand},
        RefusedRequest{"BlockUploadOfNoSegments", {0xA0, 0x08, 0x10, 0x00, 0, 0, 0, 0}, kAbortBlockSize}),
    LabelOf<RefusedRequest>);

TEST_F(SdoServerTest, SegmentWithTheWrongToggleEndsTheUpload)
{
    ASSERT_EQ(Request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0}).frames[0][0], 0x41);
    ASSERT_EQ(Request({0x60, 0, 0, 0, 0, 0, 0, 0}).frames[0][0], 0x00); // toggle 0, 7 bytes, more to come
    // After toggle 0 the next request has to be 0x70; a second 0x60 repeats the old toggle.
    const SdoReply repeated = Request({0x60, 0, 0, 0, 0, 0, 0, 0});
    ExpectAbort(repeated, kAbortToggle);
    EXPECT_EQ(repeated.frames[0][1], 0x08); // the abort names the object of the upload
    EXPECT_EQ(repeated.frames[0][2], 0x10);
    // 0x70 would have been the right toggle, but the abort has ended the upload, so there is no
    // longer anything to continue.
    ExpectAbort(Request({0x70, 0, 0, 0, 0, 0, 0, 0}), kAbortCommand);
}

TEST_F(SdoServerTest, LastSegmentCountsItsUnusedBytes)
{
    Request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    // Three full segments carry 3 * 7 = 21 bytes of the name, with the toggle bit alternating.
    for (std::uint8_t toggle : {0x00, 0x10, 0x00}) {
        ASSERT_EQ(Request({static_cast<std::uint8_t>(0x60 | toggle), 0, 0, 0, 0, 0, 0, 0}).frames[0][0], toggle);
    }
    const SdoReply last = Request({0x70, 0, 0, 0, 0, 0, 0, 0});
    // The 22nd and last byte of the name travels alone, which leaves 7 - 1 = 6 bytes unused: 0x10
    // | 0x0C | 0x01 = 0x1D. A device name of another length or ending needs new numbers here.
    EXPECT_EQ(last.frames[0][0], 0x10 | 6 << 1 | 1); // toggle 1, 6 bytes unused, last
    EXPECT_EQ(last.frames[0][1], 'e');
    EXPECT_EQ(last.event, SdoEvent::UploadFinished);
    EXPECT_EQ(server.phase, SdoPhase::Idle);
}

TEST_F(SdoServerTest, ClientAbortAndNewRequestsEndAnUpload)
{
    Request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    // Bytes 4 to 7, lowest first, give 0x05040000, the code for a timeout. An abort gets no answer
    // frame; the caller learns of it from the event.
    const SdoReply abort = Request({0x80, 0x08, 0x10, 0x00, 0x00, 0x00, 0x04, 0x05});
    EXPECT_EQ(abort.count, 0);
    EXPECT_EQ(abort.event, SdoEvent::AbortReceived);
    EXPECT_EQ(abort.abortCode, kAbortTimeout);
    ExpectAbort(Request({0x60, 0, 0, 0, 0, 0, 0, 0}), kAbortCommand);

    Request({0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
    // A new upload request takes the place of the one in progress without an abort. The reply
    // carries the four bytes of 1000h at once, so the segment request after it finds nothing to
    // continue.
    EXPECT_EQ(Request({0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}).frames[0][0], 0x43); // expedited 1000h
    ExpectAbort(Request({0x60, 0, 0, 0, 0, 0, 0, 0}), kAbortCommand);
}

TEST_F(SdoServerTest, ShortRequestsCountMissingBytesAsZero)
{
    // An empty frame has no command byte and gets no reply, not even an abort.
    EXPECT_EQ(HandleSdoRequest(server, dictionary, kServing, {}, 0).count, 0);
    const std::array<std::uint8_t, 3> upload{0x40, 0x00, 0x10}; // sub-index missing: 0
    EXPECT_EQ(HandleSdoRequest(server, dictionary, kServing, upload, 0).frames[0][0], 0x43);
}

struct NmtCase {
    const char* label;
    NmtState before;
    std::array<std::uint8_t, 2> command;
    NmtReaction reaction;
    NmtState after;
};

class NmtSlaveTest : public ::testing::TestWithParam<NmtCase> {};

TEST_P(NmtSlaveTest, FollowsCommands)
{
    // The state is passed by reference and changed in place; the return value tells the caller
    // what else is to be done.
    NmtState state = GetParam().before;
    EXPECT_EQ(HandleNmtCommand(state, 5, GetParam().command), GetParam().reaction);
    EXPECT_EQ(state, GetParam().after);
}

// The second byte is the target: 5 is this node, 0 is every node and 6 is another one, whose
// command changes nothing. Both resets leave the node in Initialising, and the reaction tells them
// apart.
INSTANTIATE_TEST_SUITE_P(
    Commands, NmtSlaveTest,
    ::testing::Values(
        NmtCase{"Start", NmtState::PreOperational, {0x01, 5}, NmtReaction::StateChanged, NmtState::Operational},
        NmtCase{"StartAll", NmtState::PreOperational, {0x01, 0}, NmtReaction::StateChanged, NmtState::Operational},
        NmtCase{"StartOther", NmtState::PreOperational, {0x01, 6}, NmtReaction::None, NmtState::PreOperational},
        NmtCase{"Stop", NmtState::Operational, {0x02, 5}, NmtReaction::StateChanged, NmtState::Stopped},
        NmtCase{"PreOperational", NmtState::Stopped, {0x80, 5}, NmtReaction::StateChanged,
                NmtState::PreOperational},
        NmtCase{"ResetNode", NmtState::Stopped, {0x81, 5}, NmtReaction::ResetNode, NmtState::Initialising},
        NmtCase{"ResetCommunication", NmtState::Operational, {0x82, 0}, NmtReaction::ResetCommunication,
                NmtState::Initialising},
        NmtCase{"UnknownCommand", NmtState::Operational, {0x03, 5}, NmtReaction::None, NmtState::Operational}),
    LabelOf<NmtCase>);

TEST(NmtSlave, IgnoresFramesOfAnotherLength)
{
    NmtState state = NmtState::PreOperational;
    const std::array<std::uint8_t, 1> shortFrame{0x01};
    EXPECT_EQ(HandleNmtCommand(state, 5, shortFrame), NmtReaction::None);
    // The first two bytes are a valid Start for node 5, so it is the length alone that makes the
    // node ignore this frame.
    const std::array<std::uint8_t, 3> longFrame{0x01, 5, 0};
    EXPECT_EQ(HandleNmtCommand(state, 5, longFrame), NmtReaction::None);
    EXPECT_EQ(state, NmtState::PreOperational);
    EXPECT_FALSE(SdoServed(NmtState::Stopped));
}

} // namespace
