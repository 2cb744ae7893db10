// The SDO server against time and state: transfers left hanging, a stopped
// device, the servers of two devices side by side.
#include <gtest/gtest.h>

#include "tests/sim/node/sdo_server_fixture.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

// Checks what ends a transfer other than its own last frame, and that transfers share nothing
// between servers. Each HangingCase is a list of requests that stops halfway; the test sends them
// with the clock moving on and then polls the server around its deadline. The other tests
// interrupt a transfer with the stopped state, or interleave the frames of two servers that each
// have their own dictionary.
struct HangingCase {
    const char* label;
    std::vector<Frame> requests; // leave a transfer in progress
};

class SdoHangingTest : public DeviceServer, public ::testing::WithParamInterface<HangingCase> {};

TEST_P(SdoHangingTest, TimesOutAfterTheLastFrame)
{
    for (const Frame& request : GetParam().requests) {
        now += 600;
        ASSERT_NE(Send(request).event, SdoEvent::AbortSent);
    }
    ASSERT_NE(server.phase, SdoPhase::Idle);
    // The time of the latest request counts, not that of the initiate: now has moved 600 ms with
    // each frame.
    EXPECT_EQ(SdoDeadline(server), now + kSdoDefaultTimeoutMs);
    EXPECT_EQ(PollSdoTimeout(server, now + kSdoDefaultTimeoutMs - 1).count, 0);
    const SdoReply reply = PollSdoTimeout(server, now + kSdoDefaultTimeoutMs);
    EXPECT_EQ(reply.event, SdoEvent::AbortSent);
    // The abort names the object of the initiate, whose index sits low byte first in bytes 1 and
    // 2.
    ExpectAbort(reply, GetParam().requests.front()[1] | GetParam().requests.front()[2] << 8, kAbortTimeout);
    EXPECT_EQ(SdoDeadline(server), 0u);
    // The timeout is reported once; a later poll finds no transfer to abort.
    EXPECT_EQ(PollSdoTimeout(server, now + 10 * kSdoDefaultTimeoutMs).count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, SdoHangingTest,
    ::testing::Values(HangingCase{"SegmentedUpload", {Initiate(0x40, kName, 0), Segment(0x60)}},
                      HangingCase{"SegmentedDownload", {Initiate(0x21, kOctets, 0, 9), Segment(0x00, kSeven)}},
                      HangingCase{"BlockUploadNotStarted", {Initiate(0xA4, kName, 0, 4)}},
                      HangingCase{"BlockUploadNotAcknowledged", {Initiate(0xA4, kName, 0, 4), Segment(0xA3)}},
                      HangingCase{"BlockDownloadMidBlock", {Initiate(0xC6, kOctets, 0, 20), Segment(0x01, kSeven)}},
                      HangingCase{"BlockDownloadWithoutEnd", {Initiate(0xC6, kOctets, 0, 7), Segment(0x81, kSeven)}}),
    LabelOf<HangingCase>);

TEST_F(DeviceServer, StoppedServesNothingAndDropsTheTransfer)
{
    Answer(Initiate(0x40, kName, 0));
    EXPECT_EQ(Send(Segment(0x60), NmtState::Stopped).count, 0);
    EXPECT_EQ(Send(Initiate(0x40, 0x1000, 0), NmtState::Stopped).count, 0);
    EXPECT_EQ(SdoDeadline(server), 0u);
    // Had the upload survived the stop, this would fetch its next segment. Index 0 shows that no
    // object is open any more.
    ExpectAbort(Send(Segment(0x60)), 0, kAbortCommand);
    EXPECT_EQ(Answer(Initiate(0x40, 0x1000, 0))[0], 0x43); // operational or pre-operational again: served
}

TEST_F(DeviceServer, ServersOfTwoDevicesKeepTheirTransfersApart)
{
    ObjectDictionary other = LoadDevice();
    SdoServer otherServer;
    Answer(Initiate(0x21, kOctets, 0, 9));
    // Opens an upload on the second server between two frames of the first one's download; shared
    // state would break both.
    HandleSdoRequest(otherServer, other, NmtState::Operational, Initiate(0x40, kName, 0), now);
    EXPECT_EQ(Answer(Segment(0x00, kSeven)), Segment(0x20));
    const SdoReply segment = HandleSdoRequest(otherServer, other, NmtState::Operational, Segment(0x60), now);
    EXPECT_EQ(std::string(segment.frames[0].begin() + 1, segment.frames[0].end()), kNameText.substr(0, 7));
}

} // namespace
