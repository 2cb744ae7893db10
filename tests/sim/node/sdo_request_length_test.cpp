// A device's SDO server takes only requests of 8 data bytes, as CANopen
// servers do: a request with another data length code gets no answer, writes
// nothing, leaves a transfer in progress as it was, and is counted in the
// device's status line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "canopen/connection_set.h"
#include "sim/node/built_in_dictionary.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/virtual_device.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

constexpr std::uint8_t kNode = 5;
constexpr std::uint32_t kRequestId = kSdoRequestBase + kNode;
constexpr std::uint32_t kAnswerId = kSdoResponseBase + kNode;

CanFrame Request(std::uint8_t dlc, std::array<std::uint8_t, 8> data)
{
    return CanFrame{kRequestId, dlc, data};
}

class SdoRequestLength : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.PowerOn(0, out); // the boot-up
        out.Clear();
    }

    FrameOutbox Hand(const CanFrame& frame)
    {
        FrameOutbox answers;
        device.HandleFrame(frame, ++now, answers);
        return answers;
    }

    VirtualDevice device{kNode, BuiltInDictionary(kNode, 0)};
    FrameOutbox out;
    std::uint64_t now = 0;
};

struct WrongLength {
    const char* label;
    std::uint8_t dlc;
};

class SdoRequestOfWrongLength : public SdoRequestLength, public ::testing::WithParamInterface<WrongLength> {};

// An expedited write of 1000 ms to 1017h (the producer heartbeat time), with
// every data length code but 8.
TEST_P(SdoRequestOfWrongLength, IsNeitherAnsweredNorDone)
{
    const CanFrame write = Request(GetParam().dlc, {0x2B, 0x17, 0x10, 0x00, 0xE8, 0x03, 0x00, 0x00});
    EXPECT_TRUE(Hand(write).Frames().empty());
    EXPECT_EQ(device.Dictionary().Number(0x1017, 0), 0u);

    CanFrame whole = write;
    whole.dlc = 8;
    const FrameOutbox answer = Hand(whole);
    ASSERT_EQ(answer.Frames().size(), 1u);
    EXPECT_EQ(answer.Frames()[0].id, kAnswerId);
    EXPECT_EQ(answer.Frames()[0].data[0], 0x60); // confirmed
    EXPECT_EQ(device.Dictionary().Number(0x1017, 0), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Codes, SdoRequestOfWrongLength,
                         ::testing::Values(WrongLength{"none", 0}, WrongLength{"one", 1},
                                           WrongLength{"index_and_sub_index", 4}, WrongLength{"seven", 7},
                                           WrongLength{"nine", 9}, WrongLength{"fifteen", 15}),
                         LabelOf<WrongLength>);

// The short request of the field: 23 B0 20 05 with DLC 4, a write of 4 bytes
// to 20B0h sub-index 5 were it padded with zeros. The plain node has no such
// object: a padded request would get an abort, an ignored one gets nothing.
TEST_F(SdoRequestLength, AShortWriteGetsNoAbortEither)
{
    EXPECT_TRUE(Hand(Request(4, {0x23, 0xB0, 0x20, 0x05})).Frames().empty());
}

TEST_F(SdoRequestLength, AShortSegmentRequestLeavesTheUploadWhereItWas)
{
    const FrameOutbox started = Hand(Request(8, {0x40, 0x08, 0x10, 0x00})); // 1008h: segmented
    ASSERT_EQ(started.Frames().size(), 1u);
    ASSERT_EQ(started.Frames()[0].data[0], 0x41);
    EXPECT_TRUE(Hand(Request(1, {0x60})).Frames().empty());
    const FrameOutbox first = Hand(Request(8, {0x60}));
    ASSERT_EQ(first.Frames().size(), 1u);
    EXPECT_EQ(first.Frames()[0].data[0] & 0x10, 0x00) << "the ignored request toggled the transfer";
    EXPECT_EQ(std::string(first.Frames()[0].data.begin() + 1, first.Frames()[0].data.end()),
              std::string(kDeviceName.substr(0, 7)));
}

TEST_F(SdoRequestLength, TheStatusLineCountsWhatWasIgnored)
{
    ::testing::internal::CaptureStdout();
    device.ReportStatus();
    Hand(Request(4, {0x23, 0xB0, 0x20, 0x05}));
    Hand(Request(0, {}));
    device.ReportStatus();
    const std::string output = ::testing::internal::GetCapturedStdout();
    const std::size_t second = output.find("status:", output.find("status:") + 1);
    ASSERT_NE(second, std::string::npos) << output;
    EXPECT_EQ(output.substr(0, second).find("SDO requests"), std::string::npos) << output;
    EXPECT_NE(output.find("2 SDO requests of a wrong length ignored", second), std::string::npos) << output;
}

} // namespace
