// The SDO client of the host console against the SDO server of the simulated
// node, joined without a bus: every request goes straight to the server and
// its answer is queued for the client. A fault hook changes answers on their
// way, to show how the client deals with servers that break the protocol.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "canopen/connection_set.h"
#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "field/console/sdo_client.h"
#include "sim/node/built_in_dictionary.h"
#include "tests/support/param_names.h"
#include "sim/node/sdo_server.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

// Joins the real client and the real server in one process and runs whole uploads through them.
// ServerLink is the bus: Send() calls the server at once and queues its answers, and Receive()
// takes them from the queue, so nothing waits and no clock runs. Upload() wraps the client call
// for the tests. They check values read from the built-in dictionary, the request frames in sent,
// and, with the fault hook altering or dropping answers, the abort code the client ends with.
constexpr std::uint8_t kNode = 5;

using Bytes = std::vector<std::uint8_t>;

// Stands in for the bus between one client and one server. The request count runs over the life of
// the link, so a hook that waits for request 1 works for the first transfer only.
class ServerLink final : public CanLink {
public:
    // Changes the answer to request number `request` (1-based); false drops it.
    std::function<bool(CanFrame& answer, int request)> fault;

    bool Send(const CanFrame& frame) override
    {
        // Recorded before the identifier is looked at, so the client's abort frames can be checked
        // as well.
        sent.push_back(frame);
        if (frame.id != kSdoRequestBase + kNode) {
            return true;
        }
        ++requests;
        // The time passed is constantly 0, so the server never sees a transfer grow old; timeouts
        // here are the client's.
        const SdoReply reply = HandleSdoRequest(server, dictionary, NmtState::PreOperational,
                                                std::span(frame.data.data(), FrameDataLength(frame)), 0);
        for (const SdoFrameData& data : reply.Frames()) {
            CanFrame answer{kSdoResponseBase + kNode, 8, data};
            // An empty hook passes answers unchanged. One that returns false loses the answer
            // after the server has already moved on.
            if (!fault || fault(answer, requests)) {
                answers.push_back(answer);
            }
        }
        return true;
    }

    // An empty queue counts as a timeout at once, since no answer can arrive later. Frames with
    // another identifier are taken out and lost.
    bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t /*timeoutMs*/) override
    {
        while (!answers.empty()) {
            const CanFrame next = answers.front();
            answers.pop_front();
            if (next.id == id) {
                frame = next;
                return true;
            }
        }
        return false;
    }

    SdoServer server;
    ObjectDictionary dictionary = BuiltInDictionary(kNode, 0);
    std::deque<CanFrame> answers;
    std::vector<CanFrame> sent;
    int requests = 0;
};

// Reads an object into a buffer of the given capacity and returns the bytes received. The result
// goes to the caller for its outcome and abort code.
Bytes Upload(ServerLink& link, std::uint16_t index, std::uint8_t sub, SdoUploadResult& result, std::size_t capacity = 64)
{
    Bytes buffer(capacity);
    result = SdoUpload(link, kNode, index, sub, buffer, 100);
    // After a failure the vector is empty, so a half-filled buffer can't pass for a value.
    buffer.resize(result.outcome == SdoOutcome::Done ? result.size : 0);
    return buffer;
}

Bytes NameBytes() { return Bytes(kDeviceName.begin(), kDeviceName.end()); }

// An object of the built-in dictionary with the bytes expected on the wire, low byte first: device
// type 0x000F0191 reads 91 01 0F 00.
struct UploadCase {
    const char* label;
    std::uint16_t index;
    std::uint8_t sub;
    Bytes value;
    bool expedited;
};

class SdoUploadTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(SdoUploadTest, ReadsTheObject)
{
    ServerLink link;
    SdoUploadResult result;
    const Bytes value = Upload(link, GetParam().index, GetParam().sub, result);
    ASSERT_EQ(result.outcome, SdoOutcome::Done) << result.detail;
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(result.expedited, GetParam().expedited);
    // The client must have fetched the last segment too, or the server would still be in its
    // upload.
    EXPECT_EQ(link.server.phase, SdoPhase::Idle);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, SdoUploadTest,
    ::testing::Values(UploadCase{"DeviceType", 0x1000, 0, {0x91, 0x01, 0x0F, 0x00}, true},
                      UploadCase{"ErrorRegister", 0x1001, 0, {0x00}, true},
                      UploadCase{"HeartbeatTime", 0x1017, 0, {0x00, 0x00}, true},
                      UploadCase{"IdentityEntries", 0x1018, 0, {0x04}, true},
                      UploadCase{"SerialNumber", 0x1018, 4, {kNode, 0, 0, 0}, true},
                      UploadCase{"DeviceName", 0x1008, 0, NameBytes(), false}),
    LabelOf<UploadCase>);

TEST(SdoUpload, SegmentsAlternateTheToggleBit)
{
    ServerLink link;
    SdoUploadResult result;
    Upload(link, 0x1008, 0, result);
    ASSERT_EQ(result.outcome, SdoOutcome::Done);
    // 22 bytes: the initiate request and four segment requests (7 + 7 + 7 + 1 bytes).
    ASSERT_EQ(link.sent.size(), 5u);
    EXPECT_EQ(link.sent[0].data[0], 0x40);
    for (std::size_t i = 1; i < link.sent.size(); ++i) {
        // The toggle bit starts at 0 and flips with each segment, so odd positions carry 0x60 and
        // even ones 0x70.
        EXPECT_EQ(link.sent[i].data[0], (i % 2 == 1) ? 0x60 : 0x70) << "segment request " << i;
        EXPECT_EQ(link.sent[i].id, kSdoRequestBase + kNode);
        EXPECT_EQ(link.sent[i].dlc, 8);
    }
}

struct AbortCase {
    const char* label;
    std::uint16_t index;
    std::uint8_t sub;
    std::uint32_t code;
};

// Uploads of objects the server refuses at the initiate, before a transfer exists.
class SdoServerAbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(SdoServerAbortTest, ReportsTheServersCode)
{
    ServerLink link;
    SdoUploadResult result;
    Upload(link, GetParam().index, GetParam().sub, result);
    EXPECT_EQ(result.outcome, SdoOutcome::ServerAbort);
    EXPECT_EQ(result.abortCode, GetParam().code);
    EXPECT_EQ(link.sent.size(), 1u); // the client does not answer an abort
}

INSTANTIATE_TEST_SUITE_P(Objects, SdoServerAbortTest,
                         ::testing::Values(AbortCase{"UnknownObject", 0x2000, 0, kAbortNoObject},
                                           AbortCase{"UnknownIdentitySub", 0x1018, 5, kAbortNoSubIndex},
                                           AbortCase{"SubOfAPlainObject", 0x1008, 1, kAbortNoSubIndex}),
                         LabelOf<AbortCase>);

// A server that breaks the protocol: the client aborts with its own code and
// tells the server so in an abort frame.
struct FaultCase {
    const char* label;
    // Called with the answer and the number of the request it belongs to: 1 is the initiate, 2 the
    // first segment, 3 the second.
    std::function<bool(CanFrame&, int)> fault;
    // Buffer size given to the client. The name has 22 bytes, so 64 leaves room and 16 does not.
    std::size_t capacity;
    std::uint32_t code;
};

class SdoClientAbortTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SdoClientAbortTest, AbortsTheTransfer)
{
    ServerLink link;
    link.fault = GetParam().fault;
    SdoUploadResult result;
    Upload(link, 0x1008, 0, result, GetParam().capacity);
    ASSERT_EQ(result.outcome, SdoOutcome::ClientAbort);
    EXPECT_EQ(result.abortCode, GetParam().code) << result.detail;
    // The abort must be the last frame the client sent. The reference stays valid because nothing
    // more is sent on this link.
    const CanFrame& abort = link.sent.back();
    EXPECT_EQ(abort.id, kSdoRequestBase + kNode);
    ASSERT_EQ(abort.dlc, 8);
    EXPECT_EQ(abort.data[0], 0x80);
    // Index 1008h low byte first, then sub-index 0: the abort has to name the object of the
    // transfer.
    EXPECT_EQ(abort.data[1], 0x08);
    EXPECT_EQ(abort.data[2], 0x10);
    EXPECT_EQ(abort.data[3], 0x00);
    EXPECT_EQ(ReadLe32(&abort.data[4]), GetParam().code);
}

// Each row breaks one rule of the answer. The server itself works correctly, so the code reported
// is the client's own finding.
INSTANTIATE_TEST_SUITE_P(
    Faults, SdoClientAbortTest,
    ::testing::Values(
        FaultCase{"NoAnswer", [](CanFrame&, int) { return false; }, 64, kAbortTimeout},
        FaultCase{"SegmentLost", [](CanFrame&, int request) { return request != 3; }, 64, kAbortTimeout},
        FaultCase{"ToggleNotAlternated",
                  [](CanFrame& answer, int request) {
                      // Damages the second segment only; the first has passed, so the client
                      // already expects the bit to alternate.
                      if (request == 3) {
                          answer.data[0] ^= kSdoToggleBit;
                      }
                      return true;
                  },
                  64, kAbortToggle},
        FaultCase{"MoreThanAnnounced",
                  [](CanFrame& answer, int request) {
                      // Announces 10 bytes: the first segment fits, the second would make 14.
                      if (request == 1) {
                          WriteLe32(&answer.data[4], 10);
                      }
                      return true;
                  },
                  64, kAbortLengthTooHigh},
        FaultCase{"LessThanAnnounced",
                  [](CanFrame& answer, int request) {
                      // Announces 30 bytes, but the segment marked as last arrives after 22.
                      if (request == 1) {
                          WriteLe32(&answer.data[4], 30);
                      }
                      return true;
                  },
                  64, kAbortLengthTooLow},
        FaultCase{"AnotherObject",
                  [](CanFrame& answer, int request) {
                      // The answer names sub-index 1 where sub-index 0 was asked for.
                      if (request == 1) {
                          answer.data[3] = 1;
                      }
                      return true;
                  },
                  64, kAbortCommand},
        FaultCase{"ShortAnswer",
                  [](CanFrame& answer, int) {
                      answer.dlc = 4;
                      return true;
                  },
                  64, kAbortCommand},
        FaultCase{"UnknownSpecifier",
                  [](CanFrame& answer, int request) {
                      if (request == 2) {
                          answer.data[0] = 0xE0;
                      }
                      return true;
                  },
                  64, kAbortCommand},
        FaultCase{"LargerThanTheBuffer", nullptr, 16, kAbortOutOfMemory}),
    LabelOf<FaultCase>);

TEST(SdoUpload, SegmentsWithoutAnnouncedSizeAreBoundedByTheBuffer)
{
    const auto hideSize = [](CanFrame& answer, int request) {
        if (request == 1) {
            // Clears the size flag of the initiate answer. The client then has no length to check
            // in advance and can only compare each segment with the room left.
            answer.data[0] &= static_cast<std::uint8_t>(~kSdoSizeIndicated);
        }
        return true;
    };
    ServerLink fits;
    fits.fault = hideSize;
    SdoUploadResult result;
    EXPECT_EQ(Upload(fits, 0x1008, 0, result), NameBytes());

    // A second link gives the hook a request 1 again and starts with an idle server.
    ServerLink tooSmall;
    tooSmall.fault = hideSize;
    // 14 bytes fit into 20, and the third segment would make 21.
    Upload(tooSmall, 0x1008, 0, result, 20);
    EXPECT_EQ(result.outcome, SdoOutcome::ClientAbort);
    EXPECT_EQ(result.abortCode, kAbortOutOfMemory);
}

} // namespace
