// The object dictionary of a device read from its description: what a write
// is held to, the hooks and the resets.
#include <gtest/gtest.h>

#include "canopen/sdo_abort.h"
#include "tests/canopen/reader_device.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

struct WriteCase {
    const char* label;
    std::uint16_t index;
    std::uint8_t sub;
    Bytes data;
    WriteOrigin origin;
    std::uint32_t code;
};

class DictionaryWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DictionaryWriteTest, HoldsTheWriteToTheObject)
{
    ObjectDictionary dictionary = LoadDevice();
    const WriteCase& c = GetParam();
    const Bytes before = ValueOf(dictionary, c.index, c.sub);
    EXPECT_EQ(dictionary.Write(c.index, c.sub, c.data, c.origin), c.code) << SdoAbortText(c.code);
    EXPECT_EQ(ValueOf(dictionary, c.index, c.sub), c.code == 0 ? c.data : before);
    EXPECT_EQ(dictionary.Find(c.index, c.sub) != nullptr, c.code != kAbortNoObject && c.code != kAbortNoSubIndex);
}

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
    EXPECT_EQ(dictionary.Read(0x2100, 2, out, size), kAbortWriteOnly);
    EXPECT_EQ(dictionary.Read(0x2100, 2, out, size, WriteOrigin::Device), 0u);
    EXPECT_EQ(size, 8u);
}

TEST(ObjectDictionary, HooksSeeTheirRangeOnly)
{
    ObjectDictionary dictionary = LoadDevice();
    std::vector<std::string> calls;
    dictionary.AddWriteCheck(0x1400, 0x15FF, [&](const ObjectDictionary& d, const ObjectEntry& entry,
                                                 std::span<const std::uint8_t> data, WriteOrigin) {
        calls.push_back("check " + std::to_string(entry.subIndex));
        // Refuses a new transmission type while the old one is still there to be read.
        return entry.subIndex == 2 && data[0] == 0 && d.Number(0x1400, 2) == 0xFF ? kAbortParameterIncompatible : 0;
    });
    dictionary.AddWriteNotification(0x1400, 0x15FF, [&](ObjectDictionary& d, const ObjectEntry& entry, WriteOrigin) {
        calls.push_back("written " + std::to_string(entry.subIndex) + " = " +
                        std::to_string(d.Number(entry.index, entry.subIndex)));
    });
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 0, WriteOrigin::Sdo), kAbortParameterIncompatible);
    EXPECT_EQ(dictionary.Number(0x1400, 2), 0xFFu);
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 1, WriteOrigin::Sdo), 0u);
    EXPECT_EQ(dictionary.WriteNumber(0x1400, 2, 300, WriteOrigin::Sdo), kAbortValueTooHigh); // not in 8 bits
    EXPECT_EQ(dictionary.WriteNumber(0x1017, 0, 10), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"check 2", "check 2", "written 2 = 1"}));
}

TEST(ObjectDictionary, ResetsRestoreTheDefaults)
{
    ObjectDictionary dictionary = LoadDevice();
    dictionary.WriteNumber(0x1017, 0, 250);
    dictionary.WriteNumber(kSetPoint, 0, 42);
    const Bytes longer(40, 0x77);
    ASSERT_EQ(dictionary.Write(kOctets, 0, longer), 0u);

    dictionary.ResetRange(kCommunicationFirst, kCommunicationLast);
    EXPECT_EQ(dictionary.Number(0x1017, 0), 1000u);
    EXPECT_EQ(dictionary.Number(kSetPoint, 0), 42u);
    EXPECT_EQ(ValueOf(dictionary, kOctets), longer);

    dictionary.ResetAll();
    EXPECT_EQ(static_cast<std::int16_t>(dictionary.Number(kSetPoint, 0)), -5);
    EXPECT_EQ(ValueOf(dictionary, kOctets), kOctetsDefault);
}

} // namespace
