// The SDO server in its expedited and segmented transfers: what it writes,
// and the faults it aborts on without changing anything.
#include <gtest/gtest.h>

#include "tests/sim/node/sdo_server_fixture.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

// Sends expedited and segmented requests to the fixture's server and compares the answers and the
// stored values. The first tests follow transfers that succeed and show at which frame the
// dictionary changes. The FaultCase table then holds sequences whose last frame must be refused,
// block transfers included, and after each one the two writable objects must still have their
// defaults. The last test lets a write check of the dictionary decide, whose abort code the server
// has to pass on to the client.
TEST_F(DeviceServer, SegmentedDownloadWritesAtTheLastSegment)
{
    const Bytes value{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Answer(Initiate(0x21, kOctets, 0, 10)), Initiate(0x60, kOctets, 0));
    EXPECT_EQ(Answer(Segment(0x00, {1, 2, 3, 4, 5, 6, 7})), Segment(0x20));
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    // Command byte 0x19: toggle bit set for the second segment, 4 of 7 bytes unused, and bit 0 for
    // the last one.
    const SdoReply last = Send(Segment(0x10 | 4 << 1 | 1, {8, 9, 10}));
    ASSERT_EQ(last.count, 1);
    EXPECT_EQ(last.frames[0], Segment(0x30));
    EXPECT_EQ(last.event, SdoEvent::Downloaded);
    EXPECT_EQ(ValueOf(dictionary, kOctets), value);

    // Without a size: the length is what the segments bring.
    Answer(Initiate(0x20, kOctets, 0));
    // The toggle starts from 0 again with the new transfer. 5 unused bytes leave 2, and these
    // replace the ten written before.
    EXPECT_EQ(Answer(Segment(0x00 | 5 << 1 | 1, {0xAA, 0xBB})), Segment(0x20));
    EXPECT_EQ(ValueOf(dictionary, kOctets), (Bytes{0xAA, 0xBB}));
}

TEST_F(DeviceServer, ExpeditedWithoutSizeTakesTheObjectsSizeFromTheFront)
{
    // On the wire the data bytes are 32 00 AA BB. The object is 2 bytes long, so it takes 0x0032
    // and the rest is dropped.
    EXPECT_EQ(Answer(Initiate(0x22, kSetPoint, 0, 0xBBAA0032)), Initiate(0x60, kSetPoint, 0));
    EXPECT_EQ(dictionary.Number(kSetPoint, 0), 0x32u);
    EXPECT_EQ(Answer(Initiate(0x40, kSetPoint, 0)), Initiate(0x4B, kSetPoint, 0, 0x32));
}

// One refused sequence. The requests before the last only bring the server into the phase where
// the fault can show, so they must pass without an abort. The index is 0 where no transfer was
// open.
struct FaultCase {
    const char* label;
    std::vector<Frame> requests; // the last one is refused
    std::uint16_t index;         // the abort names it
    std::uint32_t code;
};

// Each row gets a new fixture, and with it a fresh server and dictionary, so no row sees the
// writes or the open transfer of another.
class SdoFaultTest : public DeviceServer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SdoFaultTest, AbortsAndChangesNothing)
{
    const auto& requests = GetParam().requests;
    // Stops before the last request; a row with a single request skips the loop.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        const SdoReply reply = Send(requests[i]);
        ASSERT_NE(reply.event, SdoEvent::AbortSent) << "request " << i << " " << SdoAbortText(reply.abortCode);
    }
    ExpectAbort(Send(requests.back()), GetParam().index, GetParam().code);
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    // Number() gives the raw value unsigned, so the cast is needed to compare it with the negative
    // default.
    EXPECT_EQ(static_cast<std::int16_t>(dictionary.Number(kSetPoint, 0)), -5);
}

// Sizes decide many rows. 0x27 declares 3 bytes and 0x2F declares 1, for a set point of 2.
// MoreThanIndicated brings 14 bytes where 8 were announced, LessThanIndicated 7 of 9.
// BlockDownloadLessThanIndicated ends with 1 unused byte, which makes 6 of 8.
INSTANTIATE_TEST_SUITE_P(
    Requests, SdoFaultTest,
    ::testing::Values(
        FaultCase{"UploadNoObject", {Initiate(0x40, 0x3000, 0)}, 0x3000, kAbortNoObject},
        FaultCase{"UploadNoSubIndex", {Initiate(0x40, 0x1018, 7)}, 0x1018, kAbortNoSubIndex},
        FaultCase{"UploadWriteOnly", {Initiate(0x40, 0x2100, 2)}, 0x2100, kAbortWriteOnly},
        FaultCase{"DownloadConst", {Initiate(0x2F, kName, 0, 'x')}, kName, kAbortReadOnly},
        FaultCase{"DownloadAboveLimit", {Initiate(0x2B, kSetPoint, 0, 101)}, kSetPoint, kAbortValueTooHigh},
        FaultCase{"ExpeditedTooLong", {Initiate(0x27, kSetPoint, 0, 1)}, kSetPoint, kAbortLengthTooHigh},
        FaultCase{"ExpeditedTooShort", {Initiate(0x2F, kSetPoint, 0, 1)}, kSetPoint, kAbortLengthTooLow},
        FaultCase{"SegmentedSizeOfANumberWrong", {Initiate(0x21, kSetPoint, 0, 3)}, kSetPoint, kAbortLengthTooHigh},
        FaultCase{"SegmentedBeyondItsStorage", {Initiate(0x21, kOctets, 0, 256)}, kOctets, kAbortLengthTooHigh},
        FaultCase{"SegmentedToConst", {Initiate(0x21, kName, 0, 8)}, kName, kAbortReadOnly},
        FaultCase{"SegmentRepeatsItsToggle",
                  {Initiate(0x21, kOctets, 0, 20), Segment(0x00, kSeven), Segment(0x00, kSeven)}, kOctets,
                  kAbortToggle},
        FaultCase{"MoreThanIndicated", {Initiate(0x21, kOctets, 0, 8), Segment(0x00, kSeven), Segment(0x10, kSeven)},
                  kOctets, kAbortLengthTooHigh},
        FaultCase{"LessThanIndicated", {Initiate(0x21, kOctets, 0, 9), Segment(0x00 | 1, kSeven)}, kOctets,
                  kAbortLengthTooLow},
        FaultCase{"DownloadSegmentWithoutDownload", {Segment(0x00, kSeven)}, 0, kAbortCommand},
        FaultCase{"UploadSegmentDuringDownload", {Initiate(0x21, kOctets, 0, 9), Segment(0x60)}, kOctets,
                  kAbortCommand},
        FaultCase{"UnknownSpecifier", {Initiate(0xE0, kOctets, 0)}, kOctets, kAbortCommand},
        FaultCase{"UnknownSpecifierMidTransfer", {Initiate(0x21, kOctets, 0, 9), Segment(0xE0)}, kOctets,
                  kAbortCommand},
        // Block transfers.
        FaultCase{"BlockUploadOfNoSegments", {Initiate(0xA4, kName, 0, 0)}, kName, kAbortBlockSize},
        FaultCase{"BlockUploadTooLargeABlock", {Initiate(0xA4, kName, 0, 128)}, kName, kAbortBlockSize},
        FaultCase{"BlockUploadWriteOnly", {Initiate(0xA4, 0x2100, 2, 8)}, 0x2100, kAbortWriteOnly},
        FaultCase{"BlockStartWithoutInitiate", {Segment(0xA3)}, 0, kAbortCommand},
        FaultCase{"BlockAckOfSegmentsNotSent", {Initiate(0xA4, kName, 0, 2), Segment(0xA3), Segment(0xA2, {3, 2})},
                  kName, kAbortSequence},
        FaultCase{"BlockAckWithNoNextBlock", {Initiate(0xA4, kName, 0, 2), Segment(0xA3), Segment(0xA2, {2, 0})},
                  kName, kAbortBlockSize},
        FaultCase{"BlockDownloadToConst", {Initiate(0xC6, kName, 0, 8)}, kName, kAbortReadOnly},
        FaultCase{"BlockDownloadBeyondItsStorage", {Initiate(0xC6, 0x2003, 0, 0xFFFFFFFF)}, 0x2003,
                  kAbortLengthTooHigh},
        FaultCase{"BlockSegmentNumberZero", {Initiate(0xC6, kOctets, 0, 8), Segment(0x00, kSeven)}, kOctets,
                  kAbortSequence},
        // While segments are due an end is read as a segment, of a number beyond the block.
        FaultCase{"BlockDownloadEndTooEarly", {Initiate(0xC6, kOctets, 0, 8), Segment(0x01, kSeven), Segment(0xC1)},
                  kOctets, kAbortSequence},
        FaultCase{"BlockDownloadLessThanIndicated",
                  {Initiate(0xC6, kOctets, 0, 8), Segment(0x81, kSeven), Segment(0xC1 | 1 << 2)}, kOctets,
                  kAbortLengthTooLow},
        FaultCase{"BlockDownloadWrongCrc",
                  {Initiate(0xC6, kOctets, 0, 7), Segment(0x81, kSeven), Segment(0xC1, {0x12, 0x34})}, kOctets,
                  kAbortCrc}),
    LabelOf<FaultCase>);

TEST_F(DeviceServer, AWriteCheckRefusesForTheDevicesState)
{
    // Belongs to the check alone: Send() hands the server pre-operational both times, so the
    // refusal can only come from the check.
    NmtState state = NmtState::Operational;
    // Captures state by reference, so the change below takes effect without registering the check
    // again. A result of 0 lets the write pass.
    dictionary.AddWriteCheck(0x2000, 0x2000, [&](const ObjectDictionary&, const ObjectEntry&,
                                                 std::span<const std::uint8_t>, WriteOrigin origin) {
        return origin == WriteOrigin::Sdo && state == NmtState::Operational ? kAbortDeviceState : 0;
    });
    ExpectAbort(Send(Initiate(0x2B, kSetPoint, 0, 7)), kSetPoint, kAbortDeviceState);
    state = NmtState::PreOperational;
    EXPECT_EQ(Answer(Initiate(0x2B, kSetPoint, 0, 7))[0], 0x60);
}

} // namespace
