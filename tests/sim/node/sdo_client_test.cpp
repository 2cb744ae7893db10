// The host console's SDO client against the SDO server of the reader's test
// device: values written and read back, a download the server refuses.
#include <gtest/gtest.h>

#include <deque>

#include "canopen/connection_set.h"
#include "field/console/sdo_client.h"
#include "tests/sim/node/sdo_server_fixture.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

// Client and server run in one thread: Send passes the request to the server at once and queues
// its answers, and Receive hands them out in order. The whole exchange needs no bus and no
// waiting.
class DeviceLink final : public CanLink {
public:
    bool Send(const CanFrame& frame) override
    {
        ++requests;
        const SdoReply reply = HandleSdoRequest(server, dictionary, NmtState::PreOperational,
                                                std::span(frame.data.data(), FrameDataLength(frame)), 0);
        for (const Frame& data : reply.Frames()) {
            answers.push_back(CanFrame{kSdoResponseBase + kNode, 8, data});
        }
        // False tells the client that the send failed, so a request addressed to another node does
        // not pass unnoticed.
        return frame.id == kSdoRequestBase + kNode;
    }
    bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t) override
    {
        // The answers are complete when Send returns, so there is no point in waiting: an empty
        // queue or another identifier at its front counts as a timeout at once.
        if (answers.empty() || answers.front().id != id) {
            return false;
        }
        frame = answers.front();
        answers.pop_front();
        return true;
    }
    ObjectDictionary dictionary = LoadDevice();
    SdoServer server;
    std::deque<CanFrame> answers;
    int requests = 0;
};

struct ClientCase {
    const char* label;
    std::uint16_t index;
    Bytes value;
    // Up to 4 bytes fit in the first request. Longer values need one more for each 7 bytes begun:
    // 14 bytes take 1 + 2, and 1000 bytes take 1 + 143, the last with 6 bytes. An empty value
    // still takes one segment.
    int requests; // of the download
};

class SdoClientTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(SdoClientTest, WritesAndReadsBack)
{
    DeviceLink link;
    const ClientCase& c = GetParam();
    const SdoUploadResult written = SdoDownload(link, kNode, c.index, 0, c.value, 100);
    ASSERT_EQ(written.outcome, SdoOutcome::Done) << written.detail << SdoAbortText(written.abortCode);
    EXPECT_EQ(written.size, c.value.size());
    // Checked before the upload below, whose requests go through the same counter.
    EXPECT_EQ(link.requests, c.requests);
    // The buffer has room for the largest value, so a server that returned too many bytes would
    // show in read.size.
    Bytes buffer(kMaxDomainSize);
    const SdoUploadResult read = SdoUpload(link, kNode, c.index, 0, buffer, 100);
    ASSERT_EQ(read.outcome, SdoOutcome::Done) << read.detail;
    buffer.resize(read.size);
    EXPECT_EQ(buffer, c.value);
    EXPECT_EQ(link.server.phase, SdoPhase::Idle);
    EXPECT_TRUE(link.answers.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, SdoClientTest,
    ::testing::Values(ClientCase{"Expedited", kOctets, {1, 2, 3}, 1},
                      ClientCase{"NumberExpedited", kSetPoint, {0x10, 0x00}, 1},
                      ClientCase{"TwoSegments", kOctets, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 3},
                      ClientCase{"EmptySegment", kOctets, {}, 2},
                      ClientCase{"LongDomain", 0x2003, Bytes(1000, 0x5A), 1 + 143}),
    LabelOf<ClientCase>);

TEST(SdoClient, DownloadRefusedByTheServer)
{
    DeviceLink link;
    // Twelve bytes need a segmented download, which the server refuses at its first request.
    const Bytes value(12, 1);
    const SdoUploadResult result = SdoDownload(link, kNode, kName, 0, value, 100);
    EXPECT_EQ(result.outcome, SdoOutcome::ServerAbort);
    EXPECT_EQ(result.abortCode, kAbortReadOnly);
    // 65 00 is 101, above the object's upper limit. The same link is used again, so this also
    // shows that the server takes a new request after a refusal.
    const SdoUploadResult tooHigh = SdoDownload(link, kNode, kSetPoint, 0, Bytes{0x65, 0x00}, 100);
    EXPECT_EQ(tooHigh.abortCode, kAbortValueTooHigh);
}

} // namespace
