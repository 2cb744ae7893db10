// The object dictionary of a device read from its description, and its SDO
// server in every mode: what a write is held to, the hooks and the resets;
// segmented and block transfers in both directions with their faults and
// aborts; transfers left hanging; the host console's client against it.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "field/console/sdo_client.h"
#include "sim/node/eds_reader.h"
#include "sim/node/sdo_server.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;
using Bytes = std::vector<std::uint8_t>;
using Frame = SdoFrameData;

constexpr std::uint8_t kNode = 5;
constexpr std::uint16_t kOctets = 0x2002;  // OCTET_STRING, rw, "DEADBEEF01"
constexpr std::uint16_t kName = 0x1008;    // VISIBLE_STRING, const, 35 bytes
constexpr std::uint16_t kSetPoint = 0x2000; // INTEGER16, rww, -100..100, -5
// Tests compare against this after a refused or unfinished write to show that the stored value is
// untouched.
const Bytes kOctetsDefault{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
// Its 35 characters fill exactly five segments of seven bytes, so the last segment of an upload
// has no unused bytes.
const std::string kNameText = "Reader test device with a long name";

// Each call reads the description anew, so a test can write to its dictionary without affecting
// another. The && skips the build when reading fails, leaving the error of the step that failed.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
ObjectDictionary LoadDevice()
{
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    EXPECT_TRUE(ReadEdsFile(KOVRANE_TEST_EDS_DIR "/reader_device.eds", description, error) &&
                BuildObjectDictionary(description, kNode, dictionary, error))
        << EdsErrorText(error);
    return dictionary;
}

// Returns a copy, so a value taken before a write can be compared after it. A missing object and
// an object with an empty value both give an empty result; a test that must tell them apart asks
// Find.
Bytes ValueOf(const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t sub = 0)
{
    const ObjectEntry* entry = dictionary.Find(index, sub);
    if (entry == nullptr) {
        return {};
    }
    const auto value = dictionary.Value(*entry);
    return Bytes(value.begin(), value.end());
}

// Lays out a frame with the index low byte first in bytes 1 and 2, the subindex in byte 3 and the
// data low byte first from byte 4. Initiate(0x21, 0x2002, 0, 10) gives 21 02 20 00 0A 00 00 00.
// The tests build expected answers with it too.
Frame Initiate(std::uint8_t byte0, std::uint16_t index, std::uint8_t sub, std::uint32_t data = 0)
{
    Frame frame{byte0, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), sub};
    WriteLe32(&frame[4], data);
    return frame;
}

// Puts up to seven bytes behind the command byte; further bytes are dropped and places not filled
// stay zero. Block acknowledgements use it too: {1, 2} then means the last segment accepted and
// the size of the next block.
Frame Segment(std::uint8_t byte0, const Bytes& data = {})
{
    Frame frame{byte0};
    for (std::size_t i = 0; i < data.size() && i < 7; ++i) {
        frame[i + 1] = data[i];
    }
    return frame;
}

class DeviceServer : public ::testing::Test {
protected:
    // The time comes from the member now, so a test moves the clock by changing it and does not
    // have to wait.
    SdoReply Send(const Frame& request, NmtState state = NmtState::PreOperational)
    {
        return HandleSdoRequest(server, dictionary, state, request, now);
    }
    // Sends the request and expects the one answer.
    Frame Answer(const Frame& request)
    {
        const SdoReply reply = Send(request);
        // An EXPECT, as the function returns a value. It also catches a server that stays silent,
        // whose frame would otherwise be compared as if it had been sent.
        EXPECT_EQ(reply.count, 1) << "answer to " << std::hex << int{request[0]};
        return reply.frames[0];
    }
    // Checks the abort frame byte by byte: 0x80, the index in bytes 1 and 2, and the code from
    // byte 4. The subindex is not compared. The shift binds tighter than the |, so the index needs
    // no brackets. Each abort must also leave the server idle, ready for a new transfer.
    void ExpectAbort(const SdoReply& reply, std::uint16_t index, std::uint32_t code)
    {
        ASSERT_EQ(reply.count, 1);
        EXPECT_EQ(reply.frames[0][0], 0x80);
        EXPECT_EQ(reply.frames[0][1] | reply.frames[0][2] << 8, index);
        EXPECT_EQ(ReadLe32(&reply.frames[0][4]), code) << SdoAbortText(ReadLe32(&reply.frames[0][4]));
        EXPECT_EQ(server.phase, SdoPhase::Idle);
    }

    // The fixture is built anew for each test, so every test starts with the default values and an
    // idle server.
    ObjectDictionary dictionary = LoadDevice();
    SdoServer server;
    std::uint64_t now = 1000;
};

// --- the dictionary ---

struct WriteCase {
    const char* label;
    std::uint16_t index;
    std::uint8_t sub;
    Bytes data;
    WriteOrigin origin;
    // Zero stands for an accepted write, any other value for the abort code expected.
    std::uint32_t code;
};

class DictionaryWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DictionaryWriteTest, HoldsTheWriteToTheObject)
{
    ObjectDictionary dictionary = LoadDevice();
    const WriteCase& c = GetParam();
    // Taken before the write, as a refused write must leave exactly this value behind.
    const Bytes before = ValueOf(dictionary, c.index, c.sub);
    EXPECT_EQ(dictionary.Write(c.index, c.sub, c.data, c.origin), c.code) << SdoAbortText(c.code);
    EXPECT_EQ(ValueOf(dictionary, c.index, c.sub), c.code == 0 ? c.data : before);
    // Ties the code to the lookup: an object must be findable unless the write was refused for a
    // missing index or subindex. Comparing values cannot show this, because a missing object reads
    // as empty before and after.
    EXPECT_EQ(dictionary.Find(c.index, c.sub) != nullptr, c.code != kAbortNoObject && c.code != kAbortNoSubIndex);
}

// The limit cases sit on both sides of -100..100: 64 00 is 100 and 65 00 is 101, 9C FF is -100 and
// 9B FF is -101. Read as unsigned, 9B FF would be 65435 and too high, so the expected "too low"
// needs a signed comparison. Access rights depend on the origin: the device and a PDO may write
// what is read-only by SDO, but the limits hold for the device as well. Numbers need their exact
// length, while strings and domains may be shorter or empty.
INSTANTIATE_TEST_SUITE_P(
    Writes, DictionaryWriteTest,
    ::testing::Values(
        WriteCase{"ReadWrite", kSetPoint, 0, {0x64, 0x00}, WriteOrigin::Sdo, 0},
        WriteCase{"LowLimitItself", kSetPoint, 0, {0x9C, 0xFF}, WriteOrigin::Sdo, 0},
        WriteCase{"AboveHighLimit", kSetPoint, 0, {0x65, 0x00}, WriteOrigin::Sdo, kAbortValueTooHigh},
        WriteCase{"BelowLowLimitSigned", kSetPoint, 0, {0x9B, 0xFF}, WriteOrigin::Sdo, kAbortValueTooLow},
        WriteCase{"LimitsHoldForTheDevice", kSetPoint, 0, {0x00, 0x10}, WriteOrigin::Device, kAbortValueTooHigh},
        WriteCase{"TooShort", kSetPoint, 0, {0x01}, WriteOrigin::Sdo, kAbortLengthTooLow},
        WriteCase{"TooLong", kSetPoint, 0, {0x01, 0, 0}, WriteOrigin::Sdo, kAbortLengthTooHigh},
        WriteCase{"ReadOnlyBySdo", 0x1000, 0, {1, 2, 3, 4}, WriteOrigin::Sdo, kAbortReadOnly},
        WriteCase{"ConstBySdo", kName, 0, {'x'}, WriteOrigin::Sdo, kAbortReadOnly},
        WriteCase{"ReadOnlyByTheDevice", 0x6000, 0, {0}, WriteOrigin::Device, 0},
        WriteCase{"ReadOnlyByAPdo", 0x1001, 0, {0x11}, WriteOrigin::Pdo, 0},
        WriteCase{"BooleanTwo", 0x6000, 0, {2}, WriteOrigin::Device, kAbortValueRange},
        WriteCase{"ShorterString", kOctets, 0, {0x01}, WriteOrigin::Sdo, 0},
        WriteCase{"EmptyDomain", 0x2003, 0, {}, WriteOrigin::Sdo, 0},
        WriteCase{"StringBeyondItsStorage", kOctets, 0, Bytes(kMaxStringSize + 1, 0x55), WriteOrigin::Sdo,
                  kAbortLengthTooHigh},
        WriteCase{"NoObject", 0x2FFF, 0, {0}, WriteOrigin::Device, kAbortNoObject},
        WriteCase{"NoSubIndex", 0x1018, 3, {0}, WriteOrigin::Device, kAbortNoSubIndex}),
    LabelOf<WriteCase>);

TEST(ObjectDictionary, WriteOnlyIsNotReadBySdo)
{
    const ObjectDictionary dictionary = LoadDevice();
    std::array<std::uint8_t, 8> out{};
    std::uint32_t size = 0;
    // Called without an origin, Read applies the rules for SDO access; the device itself may read
    // the same object in the next call.
    EXPECT_EQ(dictionary.Read(0x2100, 2, out, size), kAbortWriteOnly);
    EXPECT_EQ(dictionary.Read(0x2100, 2, out, size, WriteOrigin::Device), 0u);
    EXPECT_EQ(size, 8u);
}

TEST(ObjectDictionary, HooksSeeTheirRangeOnly)
{
    ObjectDictionary dictionary = LoadDevice();
    std::vector<std::string> calls;
    // The check runs before the value is stored and can refuse it by returning an abort code. It
    // gets the new bytes in data and can still read the old value from the dictionary, which the
    // refusal below depends on.
    dictionary.AddWriteCheck(0x1400, 0x15FF, [&](const ObjectDictionary& d, const ObjectEntry& entry,
                                                 std::span<const std::uint8_t> data, WriteOrigin) {
        calls.push_back("check " + std::to_string(entry.subIndex));
        // Refuses a new transmission type while the old one is still there to be read.
        return entry.subIndex == 2 && data[0] == 0 && d.Number(0x1400, 2) == 0xFF ? kAbortParameterIncompatible : 0;
    });
    // The notification runs after the value is stored, so Number gives the new one. It gets the
    // dictionary without const, unlike the check.
    dictionary.AddWriteNotification(0x1400, 0x15FF, [&](ObjectDictionary& d, const ObjectEntry& entry, WriteOrigin) {
        calls.push_back("written " + std::to_string(entry.subIndex) + " = " +
                        std::to_string(d.Number(entry.index, entry.subIndex)));
    });
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 0, WriteOrigin::Sdo), kAbortParameterIncompatible);
    EXPECT_EQ(dictionary.Number(0x1400, 2), 0xFFu);
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 1, WriteOrigin::Sdo), 0u);
    // 300 does not fit in eight bits and is refused before the check is called, so it leaves no
    // entry in calls.
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 300, WriteOrigin::Sdo), kAbortValueTooHigh); // not in 8 bits
    // 0x1017 lies outside 0x1400 to 0x15FF, so this successful write calls neither hook.
    EXPECT_EQ(dictionary.WriteNumber(0x1017, 0, 10), 0u);
    // Writing 0 gives the first "check 2" and is refused, writing 1 gives the second and then
    // "written 2 = 1".
    EXPECT_EQ(calls, (std::vector<std::string>{"check 2", "check 2", "written 2 = 1"}));
}

TEST(ObjectDictionary, ResetsRestoreTheDefaults)
{
    ObjectDictionary dictionary = LoadDevice();
    dictionary.WriteNumber(0x1017, 0, 250);
    dictionary.WriteNumber(kSetPoint, 0, 42);
    // 40 bytes against a default of five, so that the reset has to bring back the length as well
    // as the contents.
    const Bytes longer(40, 0x77);
    ASSERT_EQ(dictionary.Write(kOctets, 0, longer), 0u);

    // The range takes in 0x1017 but not 0x2000 and 0x2002, which must keep the values written
    // above until ResetAll.
    dictionary.ResetRange(kCommunicationFirst, kCommunicationLast);
    EXPECT_EQ(dictionary.Number(0x1017, 0), 1000u);
    EXPECT_EQ(dictionary.Number(kSetPoint, 0), 42u);
    EXPECT_EQ(ValueOf(dictionary, kOctets), longer);

    dictionary.ResetAll();
    // The cast to 16 bits brings back the sign: the stored bytes FB FF are -5.
    EXPECT_EQ(static_cast<std::int16_t>(dictionary.Number(kSetPoint, 0)), -5);
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
}

TEST(ObjectDictionary, BuiltInObjectsOfThePlainNode)
{
    // The two arguments come back as objects: the node id 9 in 0x1018/4 and the 300 in 0x1017.
    const ObjectDictionary dictionary = BuiltInDictionary(9, 300);
    EXPECT_EQ(dictionary.Number(0x1000, 0), kDefaultDeviceType);
    EXPECT_EQ(dictionary.Number(0x1017, 0), 300u);
    EXPECT_EQ(dictionary.Number(0x1018, 4), 9u);
    EXPECT_EQ(ValueOf(dictionary, 0x1008), Bytes(kDeviceName.begin(), kDeviceName.end()));
    // This 9 counts the entries and has nothing to do with the node id 9 above.
    EXPECT_EQ(dictionary.Entries().size(), 9u);
}

// --- expedited and segmented ---

TEST_F(DeviceServer, SegmentedDownloadWritesAtTheLastSegment)
{
    const Bytes value{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // 0x21 announces a segmented download with its size, here ten bytes: one full segment and one
    // of three bytes.
    EXPECT_EQ(Answer(Initiate(0x21, kOctets, 0, 10)), Initiate(0x60, kOctets, 0));
    EXPECT_EQ(Answer(Segment(0x00, {1, 2, 3, 4, 5, 6, 7})), Segment(0x20));
    // Still the default after seven of ten bytes: the server collects the segments and writes the
    // object once the last one is in, so a broken transfer leaves no half value.
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    // The command byte is 0x19: the toggle bit 0x10, four unused bytes of the seven in bits 1 to
    // 3, and bit 0 for the last segment.
    const SdoReply last = Send(Segment(0x10 | 4 << 1 | 1, {8, 9, 10}));
    ASSERT_EQ(last.count, 1);
    // The answer 0x30 is 0x20 with the toggle bit of the request repeated.
    EXPECT_EQ(last.frames[0], Segment(0x30));
    EXPECT_EQ(last.event, SdoEvent::Downloaded);
    EXPECT_EQ(ValueOf(dictionary, kOctets), value);

    // Without a size: the length is what the segments bring.
    Answer(Initiate(0x20, kOctets, 0));
    // The toggle starts at 0 again with the new transfer. 5 << 1 | 1 is 0x0B: five unused bytes
    // leave two, and the segment is the last.
    EXPECT_EQ(Answer(Segment(0x00 | 5 << 1 | 1, {0xAA, 0xBB})), Segment(0x20));
    EXPECT_EQ(ValueOf(dictionary, kOctets), (Bytes{0xAA, 0xBB}));
}

TEST_F(DeviceServer, ExpeditedWithoutSizeTakesTheObjectsSizeFromTheFront)
{
    // The data bytes on the wire are 32 00 AA BB. The command gives no size, so the server takes
    // the two bytes of an INTEGER16 from the front, 0x0032 or 50, and ignores AA BB. Taking them
    // from the wrong end would fail the limits.
    EXPECT_EQ(Answer(Initiate(0x22, kSetPoint, 0, 0xBBAA0032)), Initiate(0x60, kSetPoint, 0));
    EXPECT_EQ(dictionary.Number(kSetPoint, 0), 0x32u);
    // 0x4B answers with the size given: two of the four data bytes are unused.
    EXPECT_EQ(Answer(Initiate(0x40, kSetPoint, 0)), Initiate(0x4B, kSetPoint, 0, 0x32));
}

struct FaultCase {
    const char* label;
    std::vector<Frame> requests; // the last one is refused
    std::uint16_t index;         // the abort names it
    std::uint32_t code;
};

// WithParamInterface and not TestWithParam, because DeviceServer already derives from Test and a
// second Test base would be ambiguous.
class SdoFaultTest : public DeviceServer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SdoFaultTest, AbortsAndChangesNothing)
{
    const auto& requests = GetParam().requests;
    // Runs all requests but the last. Writing the bound as i + 1 < size avoids the wrap of size()
    // - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        const SdoReply reply = Send(requests[i]);
        // The earlier requests must pass, or the test could succeed on an abort that came too
        // soon.
        ASSERT_NE(reply.event, SdoEvent::AbortSent) << "request " << i << " " << SdoAbortText(reply.abortCode);
    }
    ExpectAbort(Send(requests.back()), GetParam().index, GetParam().code);
    // Both objects the cases try to write are checked, whichever one a case uses.
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    EXPECT_EQ(static_cast<std::int16_t>(dictionary.Number(kSetPoint, 0)), -5);
}

// A full segment; cases pick the announced size around it to end up over, under or exactly on the
// length.
const Bytes kSeven{1, 2, 3, 4, 5, 6, 7};

// The abort names the index of the running transfer, and 0 where none was started.
// MoreThanIndicated announces 8 bytes and brings 14; LessThanIndicated announces 9 and ends after
// 7. In the block case, 0xC1 | 1 << 2 marks one byte of the last segment unused, so 6 arrive of 8.
// BlockDownloadWrongCrc announces exactly the 7 bytes it sends, leaving the checksum as the only
// thing to refuse. BlockAckOfSegmentsNotSent acknowledges 3 segments of a block of 2.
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
    NmtState state = NmtState::Operational;
    // The check gets no device state from the dictionary, so the lambda captures the local
    // variable by reference and sees the change made below. Send passes pre-operational both
    // times; the refusal comes from the check alone.
    dictionary.AddWriteCheck(0x2000, 0x2000, [&](const ObjectDictionary&, const ObjectEntry&,
                                                 std::span<const std::uint8_t>, WriteOrigin origin) {
        return origin == WriteOrigin::Sdo && state == NmtState::Operational ? kAbortDeviceState : 0;
    });
    ExpectAbort(Send(Initiate(0x2B, kSetPoint, 0, 7)), kSetPoint, kAbortDeviceState);
    state = NmtState::PreOperational;
    // The identical request now passes, which also shows that the abort left the server able to
    // take a new one.
    EXPECT_EQ(Answer(Initiate(0x2B, kSetPoint, 0, 7))[0], 0x60);
}

// --- block transfers ---

TEST_F(DeviceServer, BlockUploadSendsBlocksAndRepeatsWhatWasLost)
{
    // 35 bytes: five segments, in blocks of three.
    EXPECT_EQ(Answer(Initiate(0xA4, kName, 0, 3)), Initiate(0xC6, kName, 0, 35));
    // 0xA3 starts the sending; until then the server has only answered the initiate request with
    // the size. One request now brings three frames, so Answer cannot be used.
    SdoReply block = Send(Segment(0xA3));
    ASSERT_EQ(block.count, 3);
    // Segments are numbered from 1 while the text is cut from offset 0: segment 1 has characters 0
    // to 6, segment 3 has 14 to 20.
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(block.frames[i][0], i + 1);
        EXPECT_EQ(std::string(block.frames[i].begin() + 1, block.frames[i].end()), kNameText.substr(7 * i, 7));
    }
    // Segment 2 was lost: the client takes up to 1, and asks for blocks of two.
    block = Send(Segment(0xA2, {1, 2}));
    ASSERT_EQ(block.count, 2);
    // The new block begins at character 7, right after the one segment acknowledged, so segment 3
    // is sent again as well although it was not the one lost.
    EXPECT_EQ(std::string(block.frames[0].begin() + 1, block.frames[0].end()), kNameText.substr(7, 7));
    // Both segments are taken, which makes 21 characters. The next block holds the remaining 14 in
    // two segments, from offsets 21 and 28.
    block = Send(Segment(0xA2, {2, 2}));
    ASSERT_EQ(block.count, 2);
    // The number starts at 1 again in each block, so the fifth segment of the value has number 2;
    // 0x80 marks it as the last.
    EXPECT_EQ(block.frames[1][0], 0x80 | 2); // the last segment
    EXPECT_EQ(std::string(block.frames[1].begin() + 1, block.frames[1].end()), kNameText.substr(28, 7));

    // Acknowledging the last segment brings the end frame and no further block, whatever block
    // size the client asks for.
    const Frame end = Answer(Segment(0xA2, {2, 2}));
    const std::uint16_t crc = SdoBlockCrc(reinterpret_cast<const std::uint8_t*>(kNameText.data()), 35);
    EXPECT_EQ(end[0], 0xC1 | 0 << 2); // no unused bytes
    // The checksum covers the 35 bytes of the value once, without the segments that were repeated,
    // and is sent low byte first.
    EXPECT_EQ(end[1] | end[2] << 8, crc);
    // 0xA1 is the client's confirmation of the end. It gets no answer and frees the server.
    const SdoReply finished = Send(Segment(0xA1));
    EXPECT_EQ(finished.count, 0);
    EXPECT_EQ(finished.event, SdoEvent::UploadFinished);
    EXPECT_EQ(server.phase, SdoPhase::Idle);
}

TEST_F(DeviceServer, BlockUploadBelowTheThresholdGoesThePlainWay)
{
    // The data bytes are 7F 08: blocks of 127 segments, and a threshold of 8 bytes for changing
    // the protocol. The object has four bytes, so the server answers with an ordinary expedited
    // upload, 0x43 with all four data bytes in use, and no transfer stays open.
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
    // In a download the server sets the block size, and it repeats it in every acknowledgement.
    EXPECT_EQ(initiated, Initiate(0xA4, kOctets, 0, kSdoServerBlockSize));
    // Cuts out segment n counted from 0. For n = 2 the range ends at 20 and not at 21, so the last
    // segment has six bytes.
    const auto part = [&](std::size_t n) { return Bytes(value.begin() + 7 * n, value.begin() + std::min<std::size_t>(20, 7 * n + 7)); };
    // A segment in the middle of a block is not answered; the answer comes after the last segment.
    EXPECT_EQ(Send(Segment(0x01, part(0))).count, 0);
    // Segment 2 is lost; the last arrives: acknowledged up to 1.
    EXPECT_EQ(Answer(Segment(0x83, part(2))), Segment(0xA2, {1, kSdoServerBlockSize}));
    // The client goes on after the acknowledged segment and numbers from 1 again, so the second
    // part of the value now has number 1.
    EXPECT_EQ(Send(Segment(0x01, part(1))).count, 0);
    EXPECT_EQ(Answer(Segment(0x82, part(2))), Segment(0xA2, {2, kSdoServerBlockSize}));
    // All 20 bytes have arrived, but the object is written only when the end frame confirms length
    // and checksum.
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
    const std::uint16_t crc = SdoBlockCrc(value.data(), 20);
    // Three segments carry 21 bytes for a value of 20, hence the one unused byte in 1 << 2. The
    // checksum follows low byte first.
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
    // An abort is not answered, unlike the other requests that end a download.
    EXPECT_EQ(abort.count, 0);
    EXPECT_EQ(abort.event, SdoEvent::AbortReceived);
    EXPECT_EQ(server.phase, SdoPhase::Idle);
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
}

// --- state and time ---

struct HangingCase {
    const char* label;
    std::vector<Frame> requests; // leave a transfer in progress
};

// Combines the fixture's server and clock with the case parameter, as SdoFaultTest does.
class SdoHangingTest : public DeviceServer, public ::testing::WithParamInterface<HangingCase> {};

TEST_P(SdoHangingTest, TimesOutAfterTheLastFrame)
{
    for (const Frame& request : GetParam().requests) {
        // The clock moves before each request, so a deadline counted from the start of the
        // transfer would differ from the one expected below, which counts from the last frame.
        now += 600;
        ASSERT_NE(Send(request).event, SdoEvent::AbortSent);
    }
    ASSERT_NE(server.phase, SdoPhase::Idle);
    EXPECT_EQ(SdoDeadline(server), now + kSdoDefaultTimeoutMs);
    // One millisecond before the deadline nothing happens; at the deadline itself the abort is
    // due.
    EXPECT_EQ(PollSdoTimeout(server, now + kSdoDefaultTimeoutMs - 1).count, 0);
    const SdoReply reply = PollSdoTimeout(server, now + kSdoDefaultTimeoutMs);
    EXPECT_EQ(reply.event, SdoEvent::AbortSent);
    // The abort must name the object of the first request, whose index is put together from bytes
    // 1 and 2.
    ExpectAbort(reply, GetParam().requests.front()[1] | GetParam().requests.front()[2] << 8, kAbortTimeout);
    // 0 means that no deadline is running, and a later poll must not send the abort a second time.
    EXPECT_EQ(SdoDeadline(server), 0u);
    EXPECT_EQ(PollSdoTimeout(server, now + 10 * kSdoDefaultTimeoutMs).count, 0);
}

// Each list ends with the server waiting for the client at a different point. In
// BlockDownloadWithoutEnd the last segment, 0x81, is already in and only the end frame is missing;
// in BlockUploadNotStarted the server waits for 0xA3.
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
    // No answer at all, not even an abort, and the upload begun above is dropped.
    EXPECT_EQ(Send(Segment(0x60), NmtState::Stopped).count, 0);
    EXPECT_EQ(Send(Initiate(0x40, 0x1000, 0), NmtState::Stopped).count, 0);
    EXPECT_EQ(SdoDeadline(server), 0u);
    // Back in pre-operational the old upload is gone, so a segment request has no transfer to
    // belong to and the abort carries index 0.
    ExpectAbort(Send(Segment(0x60)), 0, kAbortCommand);
    EXPECT_EQ(Answer(Initiate(0x40, 0x1000, 0))[0], 0x43); // operational or pre-operational again: served
}

TEST_F(DeviceServer, ServersOfTwoDevicesKeepTheirTransfersApart)
{
    ObjectDictionary other = LoadDevice();
    SdoServer otherServer;
    Answer(Initiate(0x21, kOctets, 0, 9));
    // An upload on the second server starts while the first is in the middle of a download. Any
    // transfer state shared between them would break one of the two steps that follow.
    HandleSdoRequest(otherServer, other, NmtState::Operational, Initiate(0x40, kName, 0), now);
    EXPECT_EQ(Answer(Segment(0x00, kSeven)), Segment(0x20));
    const SdoReply segment = HandleSdoRequest(otherServer, other, NmtState::Operational, Segment(0x60), now);
    EXPECT_EQ(std::string(segment.frames[0].begin() + 1, segment.frames[0].end()), kNameText.substr(0, 7));
}

// --- the host console's client against the server ---

class DeviceLink final : public CanLink {
public:
    // Runs the server inside the call and queues its answers, so the client finds them as soon as
    // it receives. The time given to the server is always 0, which keeps its timeout out of these
    // tests.
    bool Send(const CanFrame& frame) override
    {
        ++requests;
        // The span covers only the data bytes the frame really has, so the server sees the length
        // the client sent.
        const SdoReply reply = HandleSdoRequest(server, dictionary, NmtState::PreOperational,
                                                std::span(frame.data.data(), FrameDataLength(frame)), 0);
        for (const Frame& data : reply.Frames()) {
            answers.push_back(CanFrame{kSdoResponseBase + kNode, 8, data});
        }
        // Reports failure for a frame that does not carry the request id of kNode, which shows up
        // a client using a wrong id.
        return frame.id == kSdoRequestBase + kNode;
    }
    // The timeout parameter is unused, since an answer is either queued already or will not come.
    // Only the front of the queue is looked at: a frame with another id stays there and counts as
    // nothing received.
    bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t) override
    {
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
    // Compared before the upload, which sends requests of its own and raises the same counter.
    EXPECT_EQ(link.requests, c.requests);
    // As large as the largest domain, since the size is not known before reading; it is cut to the
    // size read before the comparison.
    Bytes buffer(kMaxDomainSize);
    const SdoUploadResult read = SdoUpload(link, kNode, c.index, 0, buffer, 100);
    ASSERT_EQ(read.outcome, SdoOutcome::Done) << read.detail;
    buffer.resize(read.size);
    EXPECT_EQ(buffer, c.value);
    EXPECT_EQ(link.server.phase, SdoPhase::Idle);
    // A frame left over here would mean that the client stopped before reading every answer.
    EXPECT_TRUE(link.answers.empty());
}

// Up to four bytes go in one expedited request. Beyond that it is one initiate request and one for
// each seven bytes: 14 bytes need 1 + 2, and 1000 bytes need 1 + 143, as 142 segments carry only
// 994. An empty value cannot go expedited, whose size field leaves at least one byte in use, so it
// takes the initiate request and one empty last segment.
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
    // Twelve bytes are too many for an expedited write, so the refusal meets the client in the
    // segmented form; the two bytes below take the expedited one.
    const Bytes value(12, 1);
    const SdoUploadResult result = SdoDownload(link, kNode, kName, 0, value, 100);
    EXPECT_EQ(result.outcome, SdoOutcome::ServerAbort);
    EXPECT_EQ(result.abortCode, kAbortReadOnly);
    // 65 00 is 101, one above the limit of 100. The same link is used again, so this also needs a
    // server left free by the first abort.
    const SdoUploadResult tooHigh = SdoDownload(link, kNode, kSetPoint, 0, Bytes{0x65, 0x00}, 100);
    EXPECT_EQ(tooHigh.abortCode, kAbortValueTooHigh);
}

} // namespace
