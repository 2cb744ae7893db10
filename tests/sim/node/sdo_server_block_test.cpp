// The SDO server's block transfers in both directions: blocks, repeats of
// what was lost, segments out of order, the client's abort.
#include <gtest/gtest.h>

#include "tests/sim/node/sdo_server_fixture.h"

namespace {

// Plays the client of a block transfer frame by frame and checks the server's replies, events,
// phase and dictionary. The frames of a test build on each other: an initiate opens the transfer,
// and the phase it leaves decides how the next frames are read. Uploads are compared with
// kNameText; a download may change kOctets only once its end frame has been accepted.
TEST_F(DeviceServer, BlockUploadSendsBlocksAndRepeatsWhatWasLost)
{
    // 35 bytes: five segments, in blocks of three.
    EXPECT_EQ(Answer(Initiate(0xA4, kName, 0, 3)), Initiate(0xC6, kName, 0, 35));
    SdoReply block = Send(Segment(0xA3));
    ASSERT_EQ(block.count, 3);
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(block.frames[i][0], i + 1);
        EXPECT_EQ(std::string(block.frames[i].begin() + 1, block.frames[i].end()), kNameText.substr(7 * i, 7));
    }
    // Segment 2 was lost: the client takes up to 1, and asks for blocks of two.
    block = Send(Segment(0xA2, {1, 2}));
    // Acknowledging 1 of 3 sends the server back to byte 7 instead of on to byte 21.
    ASSERT_EQ(block.count, 2);
    EXPECT_EQ(std::string(block.frames[0].begin() + 1, block.frames[0].end()), kNameText.substr(7, 7));
    block = Send(Segment(0xA2, {2, 2}));
    ASSERT_EQ(block.count, 2);
    // Numbers restart with each block: the fifth segment, bytes 28 to 34, is number 2 here.
    EXPECT_EQ(block.frames[1][0], 0x80 | 2); // the last segment
    EXPECT_EQ(std::string(block.frames[1].begin() + 1, block.frames[1].end()), kNameText.substr(28, 7));

    const Frame end = Answer(Segment(0xA2, {2, 2}));
    const std::uint16_t crc = SdoBlockCrc(reinterpret_cast<const std::uint8_t*>(kNameText.data()), 35);
    EXPECT_EQ(end[0], 0xC1 | 0 << 2); // no unused bytes
    EXPECT_EQ(end[1] | end[2] << 8, crc);
    const SdoReply finished = Send(Segment(0xA1));
    EXPECT_EQ(finished.count, 0);
    EXPECT_EQ(finished.event, SdoEvent::UploadFinished);
    EXPECT_EQ(server.phase, SdoPhase::Idle);
}

TEST_F(DeviceServer, BlockUploadBelowTheThresholdGoesThePlainWay)
{
    // Byte 4 asks for blocks of 127 and byte 5 sets a threshold of 8. The object has 4 bytes, so
    // it comes back expedited.
    EXPECT_EQ(Answer(Initiate(0xA4, 0x1000, 0, 0x0800 | 127)), Initiate(0x43, 0x1000, 0, 0x00020191));
    EXPECT_EQ(server.phase, SdoPhase::Idle);
}

TEST_F(DeviceServer, BlockDownloadTakesSegmentsInOrderOnly)
{
    Bytes value(20);
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    const Frame initiated = Answer(Initiate(0xC6, kOctets, 0, 20));
    EXPECT_EQ(initiated, Initiate(0xA4, kOctets, 0, kSdoServerBlockSize));
    // Part 2 holds only bytes 14 to 19. Segment() leaves its seventh byte zero, which the end
    // frame declares as 1 unused (3 * 7 - 20).
    const auto part = [&](std::size_t n) { return Bytes(value.begin() + 7 * n, value.begin() + std::min<std::size_t>(20, 7 * n + 7)); };
    EXPECT_EQ(Send(Segment(0x01, part(0))).count, 0);
    // Segment 2 is lost; the last arrives: acknowledged up to 1.
    EXPECT_EQ(Answer(Segment(0x83, part(2))), Segment(0xA2, {1, kSdoServerBlockSize}));
    EXPECT_EQ(Send(Segment(0x01, part(1))).count, 0);
    EXPECT_EQ(Answer(Segment(0x82, part(2))), Segment(0xA2, {2, kSdoServerBlockSize}));
    // All 20 bytes have arrived, but the write waits for the length and CRC check of the end
    // frame.
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    const std::uint16_t crc = SdoBlockCrc(value.data(), 20);
    const SdoReply end = Send(Segment(0xC1 | 1 << 2, {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}));
    ASSERT_EQ(end.count, 1);
    EXPECT_EQ(end.frames[0][0], 0xA1);
    EXPECT_EQ(end.event, SdoEvent::Downloaded);
    EXPECT_EQ(ValueOf(dictionary, kOctets), value);
}

TEST_F(DeviceServer, BlockDownloadAbortedByTheClient)
{
    Answer(Initiate(0xC6, kOctets, 0, 20));
    Send(Segment(0x01, kSeven));
    const SdoReply abort = Send(Initiate(0x80, kOctets, 0, kAbortGeneral));
    EXPECT_EQ(abort.count, 0);
    EXPECT_EQ(abort.event, SdoEvent::AbortReceived);
    EXPECT_EQ(server.phase, SdoPhase::Idle);
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
}

} // namespace
