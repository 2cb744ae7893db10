// The SYNC producer of a simulated device, in-process: the period of 1006h
// with bit 30 of 1005h, the counter of 1019h, SYNCs only in pre-operational
// and operational, changes at run time, and the device's own synchronous
// TPDO on its own SYNC. The node's loop is played as the program plays it:
// the device is ticked at its next deadline, frames are handed in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canopen/connection_set.h"
#include "canopen/eds_reader.h"
#include "canopen/nmt.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/virtual_device.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

// Runs a simulated device on a clock made of its own deadlines and checks when it sends SYNC and
// with what data. Description() writes an EDS text with the three SYNC objects filled in,
// Dictionary() turns it into an object dictionary, and Loop ticks the device built on it. Loop
// plays everything due before it hands in an NMT command or an SDO write, and keeps each frame
// sent with its time. The tests then compare these lists with times in milliseconds, while the
// period object counts in microseconds.
constexpr std::uint8_t kNode = 4;
constexpr std::uint32_t kTpdoId = 0x180 + kNode;

// 1005h produces SYNC at 081h every 10 ms, without a counter; TPDO 1 (type
// 1: every SYNC) maps 2000h.
std::string Description(std::uint32_t cobId = 0x40000081, std::uint32_t periodUs = 10000, unsigned overflow = 0)
{
    // snprintf cuts the text at 511 characters, so the buffer has to grow with the sections
    // written here, or the last ones lose their end.
    char syncObjects[512];
    std::snprintf(syncObjects, sizeof syncObjects,
                  "[1005]\nParameterName=COB-ID SYNC\nObjectType=0x7\nDataType=0x0007\nAccessType=rw\n"
                  "DefaultValue=0x%08X\n"
                  "[1006]\nParameterName=Communication cycle period\nObjectType=0x7\nDataType=0x0007\n"
                  "AccessType=rw\nDefaultValue=%u\n"
                  "[1019]\nParameterName=Synchronous counter overflow value\nObjectType=0x7\nDataType=0x0005\n"
                  "AccessType=rw\nDefaultValue=%u\n",
                  static_cast<unsigned>(cobId), static_cast<unsigned>(periodUs), overflow);
    // The fixed part already lists 1005h, 1006h and 1019h among the optional objects; their
    // sections are appended at the end. The mapping entry 0x20000008 means 2000h, sub-index 0, 8
    // bits.
    return std::string(R"([DeviceInfo]
VendorName=KOVRANE project
ProductName=SYNC producer

[MandatoryObjects]
SupportedObjects=3
1=0x1000
2=0x1001
3=0x1018

[OptionalObjects]
SupportedObjects=5
1=0x1005
2=0x1006
3=0x1019
4=0x1800
5=0x1A00

[ManufacturerObjects]
SupportedObjects=1
1=0x2000

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0

[1001]
ParameterName=Error register
ObjectType=0x7
DataType=0x0005
AccessType=ro
DefaultValue=0

[1018]
ParameterName=Identity object
ObjectType=0x9
SubNumber=2

[1018sub0]
ParameterName=Highest sub-index supported
ObjectType=0x7
DataType=0x0005
AccessType=ro
DefaultValue=1

[1018sub1]
ParameterName=Vendor-ID
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0

[1800]
ParameterName=TPDO 1 communication parameter
ObjectType=0x9
SubNumber=3

[1800sub0]
ParameterName=Highest sub-index supported
ObjectType=0x7
DataType=0x0005
AccessType=ro
DefaultValue=2

[1800sub1]
ParameterName=COB-ID used by TPDO
ObjectType=0x7
DataType=0x0007
AccessType=rw
DefaultValue=$NODEID+0x180

[1800sub2]
ParameterName=Transmission type
ObjectType=0x7
DataType=0x0005
AccessType=rw
DefaultValue=1

[1A00]
ParameterName=TPDO 1 mapping parameter
ObjectType=0x9
SubNumber=2

[1A00sub0]
ParameterName=Number of mapped objects
ObjectType=0x7
DataType=0x0005
AccessType=rw
DefaultValue=1

[1A00sub1]
ParameterName=Mapped object 1
ObjectType=0x7
DataType=0x0007
AccessType=rw
DefaultValue=0x20000008

[2000]
ParameterName=Output
ObjectType=0x7
DataType=0x0005
AccessType=rw
DefaultValue=0x5A
PDOMapping=1

)") + syncObjects;
}

// Builds the dictionary for kNode, which also resolves $NODEID in the TPDO's identifier.
ObjectDictionary Dictionary(const std::string& text)
{
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    // Building is skipped if parsing fails, so the error printed is that of the step that failed.
    // An ASSERT can't be used in a function that returns a value; after a failure the test goes on
    // with what there is.
    EXPECT_TRUE(ParseEds(text, description, error) && BuildObjectDictionary(description, kNode, dictionary, error))
        << EdsErrorText(error);
    return dictionary;
}

// A frame with the millisecond of the step that produced it.
struct Sent {
    std::uint64_t at;
    CanFrame frame;
};

// Plays the node's loop from the device's next deadline on until `until`:
// every frame the device sends, with its time.
class Loop {
public:
    // Keeps a reference only, so the device must outlive the loop.
    explicit Loop(VirtualDevice& device) : device_(device) {}

    void PowerOn(std::uint64_t at) { Collect(at, [&](FrameOutbox& out) { device_.PowerOn(at, out); }); }
    void RunUntil(std::uint64_t until)
    {
        // Includes a deadline at until itself. A frame handed in at that time therefore comes
        // after the tick: the write at 57 that turns the producer off still finds the SYNC of 57
        // sent. With nothing due, kNoDeadline lies beyond until and ends the loop.
        for (std::uint64_t at = device_.NextDeadline(); at <= until; at = device_.NextDeadline()) {
            // Time may not run backwards, or the recorded list would no longer be in order. The
            // assertion leaves RunUntil() only, not the test.
            ASSERT_GE(at, now_) << "a deadline in the past";
            Collect(at, [&](FrameOutbox& out) { device_.Tick(at, out); });
        }
        // Moves the clock on even if nothing was due, so the next deadline is checked against the
        // time really reached.
        now_ = until;
    }
    void Nmt(std::uint64_t at, NmtCommand command)
    {
        Hand(at, kNmtId, {static_cast<std::uint8_t>(command), kNode});
    }
    // An expedited SDO download of a 32-bit or 8-bit value: 0 or the abort code.
    std::uint32_t Download(std::uint64_t at, std::uint16_t index, std::uint32_t value, std::uint8_t size)
    {
        // Bits 2 and 3 hold the number of unused data bytes: 0 for a size of 4, giving 0x23, and 3
        // for a size of 1, giving 0x2F.
        const auto byte0 = static_cast<std::uint8_t>(kCcsInitiateDownload << kSdoCommandShift | (4 - size) << 2 |
                                                     kSdoExpedited | kSdoSizeIndicated);
        // The sub-index is fixed at 0, which suits the plain objects written here. The value
        // follows low byte first.
        std::vector<std::uint8_t> request{byte0, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
                                          0, 0, 0, 0, 0};
        WriteLe32(&request[4], value);
        // Hand() first plays the time up to the write, so SYNCs may be recorded ahead of the
        // answer; the search starts here and goes by identifier.
        const std::size_t before = sent.size();
        Hand(at, kSdoRequestBase + kNode, request);
        for (std::size_t i = before; i < sent.size(); ++i) {
            if (sent[i].frame.id == kSdoResponseBase + kNode) {
                const CanFrame answer = sent[i].frame;
                // Removes the answer, leaving the device's other frames in the record. It was
                // copied before, as erase() moves the elements behind it.
                sent.erase(sent.begin() + static_cast<std::ptrdiff_t>(i));
                return answer.data[0] == 0x80 ? ReadLe32(&answer.data[4]) : 0;
            }
        }
        ADD_FAILURE() << "no SDO answer";
        // A code other than 0, so a caller that expects success fails as well.
        return kAbortGeneral;
    }
    // The SYNCs sent so far: their times, and their data bytes.
    std::vector<std::uint64_t> SyncTimes(std::uint32_t id = 0x81) const
    {
        std::vector<std::uint64_t> times;
        for (const Sent& each : sent) {
            if (each.frame.id == id) {
                times.push_back(each.at);
            }
        }
        return times;
    }
    // Cuts each frame to its data length: a SYNC without a counter gives an empty vector instead
    // of eight zeros.
    std::vector<std::vector<std::uint8_t>> SyncData(std::uint32_t id = 0x81) const
    {
        std::vector<std::vector<std::uint8_t>> data;
        for (const Sent& each : sent) {
            if (each.frame.id == id) {
                data.emplace_back(each.frame.data.begin(), each.frame.data.begin() + each.frame.dlc);
            }
        }
        return data;
    }

    std::vector<Sent> sent;

private:
    // Runs one step of the device and records what it sent. The outbox is cleared first, since
    // frames left from the step before would be recorded twice.
    template <typename Step>
    void Collect(std::uint64_t at, Step step)
    {
        out_.Clear();
        step(out_);
        for (const CanFrame& frame : out_.Frames()) {
            sent.push_back({at, frame});
        }
        now_ = at;
    }
    void Hand(std::uint64_t at, std::uint32_t id, const std::vector<std::uint8_t>& data)
    {
        // Plays what is due up to and including this time first, so the device sees events in
        // their order.
        RunUntil(at);
        CanFrame frame{};
        frame.id = id;
        frame.dlc = static_cast<std::uint8_t>(data.size());
        std::copy(data.begin(), data.end(), frame.data.begin());
        Collect(at, [&](FrameOutbox& out) { device_.HandleFrame(frame, at, out); });
    }

    VirtualDevice& device_;
    FrameOutbox out_;
    std::uint64_t now_ = 0;
};

// One setting of the three SYNC objects and the frames it must lead to. Times and data are
// parallel lists with one entry for each SYNC.
struct PeriodCase {
    const char* label;
    std::uint32_t cobId;
    std::uint32_t periodUs;
    unsigned overflow;
    std::vector<std::uint64_t> times;             // of the SYNCs within 0..40 ms, powered on at 0
    std::vector<std::vector<std::uint8_t>> data; // of each
};

class SyncPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(SyncPeriod, SendsWhat1005h1006hAnd1019hSay)
{
    const PeriodCase& c = GetParam();
    VirtualDevice device(kNode, Dictionary(Description(c.cobId, c.periodUs, c.overflow)));
    Loop loop(device);
    loop.PowerOn(0);
    loop.RunUntil(40);
    // The mask drops bit 30 and leaves the 11-bit identifier: 0x40000081 becomes 0x81.
    EXPECT_EQ(loop.SyncTimes(c.cobId & 0x7FF), c.times);
    EXPECT_EQ(loop.SyncData(c.cobId & 0x7FF), c.data);
}

// With 1.5 ms the SYNCs fall due at 1.5, 3, 4.5 and so on, rounded up to 2, 3, 5; the 26th is due
// at 39 and the 27th, at 40.5, is outside the run. The row with 240 shows that the highest value
// is accepted as a counter; four SYNCs are too few to wrap it.
INSTANTIATE_TEST_SUITE_P(
    Objects, SyncPeriod,
    ::testing::Values(
        PeriodCase{"EveryPeriodWithoutData", 0x40000081, 10000, 0, {10, 20, 30, 40}, {{}, {}, {}, {}}},
        PeriodCase{"DefaultIdentifier", 0x40000080, 20000, 0, {20, 40}, {{}, {}}},
        // 1.5 ms: each at the first millisecond at or after its time, 1.5 ms on average.
        PeriodCase{"PartOfAMillisecond", 0x40000081, 1500, 0, {2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23,
                                                               24, 26, 27, 29, 30, 32, 33, 35, 36, 38, 39},
                   std::vector<std::vector<std::uint8_t>>(26)},
        PeriodCase{"CounterWrapsAtTheOverflowValue", 0x40000081, 5000, 3, {5, 10, 15, 20, 25, 30, 35, 40},
                   {{1}, {2}, {3}, {1}, {2}, {3}, {1}, {2}}},
        PeriodCase{"CounterUpToTheHighest", 0x40000081, 10000, 240, {10, 20, 30, 40}, {{1}, {2}, {3}, {4}}},
        PeriodCase{"ReservedOverflowMeansNoCounter", 0x40000081, 10000, 1, {10, 20, 30, 40}, {{}, {}, {}, {}}},
        PeriodCase{"Bit30ClearConsumesOnly", 0x00000081, 10000, 0, {}, {}},
        PeriodCase{"PeriodZeroSendsNone", 0x40000081, 0, 0, {}, {}}),
    LabelOf<PeriodCase>);

TEST(SyncProducer, SendsInPreOperationalAndOperationalOnly)
{
    VirtualDevice device(kNode, Dictionary(Description()));
    Loop loop(device);
    loop.PowerOn(0); // pre-operational
    loop.Nmt(15, NmtCommand::Start);
    loop.Nmt(25, NmtCommand::EnterPreOperational);
    loop.Nmt(35, NmtCommand::Stop);
    EXPECT_EQ(device.NextDeadline(), kNoDeadline) << "a stopped producer has nothing due";
    loop.RunUntil(70);
    // Started again: the first SYNC one period on, the counter from 1.
    loop.Nmt(73, NmtCommand::Start);
    loop.RunUntil(95);
    // The changes at 15 and 25 don't shift the period. The stop at 35 cancels the SYNC of 40, and
    // the start at 73 counts a fresh period to 83 instead of resuming the old grid.
    EXPECT_EQ(loop.SyncTimes(), (std::vector<std::uint64_t>{10, 20, 30, 83, 93}));
}

TEST(SyncProducer, CounterStartsAtOneAgainAfterAStop)
{
    VirtualDevice device(kNode, Dictionary(Description(0x40000081, 10000, 5)));
    Loop loop(device);
    loop.PowerOn(0);
    loop.RunUntil(30);
    loop.Nmt(31, NmtCommand::Stop);
    loop.Nmt(40, NmtCommand::EnterPreOperational);
    loop.RunUntil(60);
    EXPECT_EQ(loop.SyncTimes(), (std::vector<std::uint64_t>{10, 20, 30, 50, 60}));
    // With an overflow value of 5 a counter that went on would show 4 and 5 after the stop.
    EXPECT_EQ(loop.SyncData(), (std::vector<std::vector<std::uint8_t>>{{1}, {2}, {3}, {1}, {2}}));
}

TEST(SyncProducer, FollowsItsObjectsWrittenAtRunTime)
{
    VirtualDevice device(kNode, Dictionary(Description(0x00000081, 10000, 0)));
    Loop loop(device);
    loop.PowerOn(0);
    loop.RunUntil(20);
    EXPECT_TRUE(loop.SyncTimes().empty());
    EXPECT_EQ(loop.Download(21, 0x1005, 0x40000081, 4), 0u); // bit 30 set: produces from now on
    loop.RunUntil(45);
    // The SYNC of the old period was due at 51; counted from the write at 45, the new one comes at
    // 49.
    EXPECT_EQ(loop.Download(45, 0x1006, 4000, 4), 0u); // a new period, counted from the write
    loop.RunUntil(57);
    EXPECT_EQ(loop.Download(57, 0x1006, 0, 4), 0u); // off
    loop.RunUntil(80);
    // Written while the period is 0, so nothing is produced yet; the period written next starts
    // the producer with the new identifier.
    EXPECT_EQ(loop.Download(80, 0x1005, 0x40000085, 4), 0u); // another identifier
    EXPECT_EQ(loop.Download(80, 0x1006, 10000, 4), 0u);
    loop.RunUntil(100);
    // 31 and 41 belong to the 10 ms period; 49, 53 and 57 to that of 4 ms.
    EXPECT_EQ(loop.SyncTimes(), (std::vector<std::uint64_t>{31, 41, 49, 53, 57}));
    EXPECT_EQ(loop.SyncTimes(0x85), (std::vector<std::uint64_t>{90, 100}));
    EXPECT_EQ(device.Dictionary().Number(0x1006, 0), 10000u);
}

// A write to 1019h under a given period. An abort code of 0 means the write must be accepted.
struct OverflowWriteCase {
    const char* label;
    std::uint32_t periodUs;
    std::uint8_t value;
    std::uint32_t abortCode;
};

class OverflowWrite : public ::testing::TestWithParam<OverflowWriteCase> {};

TEST_P(OverflowWrite, TakesTheCounterOnlyWhileNoSyncIsProduced)
{
    const OverflowWriteCase& c = GetParam();
    VirtualDevice device(kNode, Dictionary(Description(0x40000081, c.periodUs, 0)));
    Loop loop(device);
    loop.PowerOn(0);
    // At 1 ms no SYNC has been sent yet, the first being due at 10. A period that isn't 0 is
    // enough for the refusal.
    EXPECT_EQ(loop.Download(1, 0x1019, c.value, 1), c.abortCode) << SdoAbortText(c.abortCode);
    // A refused write must leave the default of 0 in place.
    EXPECT_EQ(device.Dictionary().Number(0x1019, 0), c.abortCode == 0 ? c.value : 0u);
}

// Accepted are 0 and 2 to 240, with 1 and 241 as the nearest values outside. ZeroWhileProducing
// writes the value already there and is refused all the same.
INSTANTIATE_TEST_SUITE_P(
    Values, OverflowWrite,
    ::testing::Values(OverflowWriteCase{"WhilePeriodIsZero", 0, 10, 0},
                      OverflowWriteCase{"NoCounter", 0, 0, 0},
                      OverflowWriteCase{"Lowest", 0, 2, 0},
                      OverflowWriteCase{"Highest", 0, 240, 0},
                      OverflowWriteCase{"WhileProducing", 10000, 10, kAbortDeviceState},
                      OverflowWriteCase{"ZeroWhileProducing", 10000, 0, kAbortDeviceState},
                      OverflowWriteCase{"ReservedOne", 0, 1, kAbortValueRange},
                      OverflowWriteCase{"ReservedAbove240", 0, 241, kAbortValueRange}),
    LabelOf<OverflowWriteCase>);

TEST(SyncProducer, CounterWrittenWhileOffCountsOnceTheProducerStarts)
{
    VirtualDevice device(kNode, Dictionary(Description(0x40000081, 0, 0)));
    Loop loop(device);
    loop.PowerOn(0);
    // The counter has to come before the period: once 1006h is written the device produces, and
    // 1019h would be refused.
    EXPECT_EQ(loop.Download(1, 0x1019, 2, 1), 0u);
    EXPECT_EQ(loop.Download(2, 0x1006, 10000, 4), 0u);
    loop.RunUntil(42);
    // The first SYNC comes 10 ms after the write of the period at 2, not after power-on.
    EXPECT_EQ(loop.SyncTimes(), (std::vector<std::uint64_t>{12, 22, 32, 42}));
    EXPECT_EQ(loop.SyncData(), (std::vector<std::vector<std::uint8_t>>{{1}, {2}, {1}, {2}}));
}

TEST(SyncProducer, ItsOwnSyncDrivesItsSynchronousTpdoInOperational)
{
    VirtualDevice device(kNode, Dictionary(Description()));
    Loop loop(device);
    loop.PowerOn(0);
    loop.RunUntil(25); // pre-operational: SYNCs, no PDO
    loop.Nmt(25, NmtCommand::Start);
    loop.RunUntil(45);
    std::vector<std::uint64_t> tpdos;
    for (const Sent& each : loop.sent) {
        // Picks the TPDO out of the record, which also holds the SYNCs and other frames.
        if (each.frame.id == kTpdoId) {
            tpdos.push_back(each.at);
            EXPECT_EQ(each.frame.dlc, 1);
            // The default of 2000h, the one 8-bit object mapped, which is why the frame has a
            // single byte.
            EXPECT_EQ(each.frame.data[0], 0x5A);
        }
    }
    EXPECT_EQ(loop.SyncTimes(), (std::vector<std::uint64_t>{10, 20, 30, 40}));
    // The SYNCs of 10 and 20 fell in pre-operational and trigger nothing. From the start at 25 on,
    // the TPDO goes out in the same millisecond as the device's own SYNC.
    EXPECT_EQ(tpdos, (std::vector<std::uint64_t>{30, 40}));
}

} // namespace
