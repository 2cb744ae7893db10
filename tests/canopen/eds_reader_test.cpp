// The reader of device descriptions: a description with every form it reads
// becomes the right dictionary for a node-id; value texts become the right
// bytes; descriptions that break the format or the rules are refused with
// the line and section of the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canopen/eds_reader.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes, so the result stays valid when the dictionary changes later. A missing entry
// gives a value that differs from the expected one and so fails the comparison without a null
// access.
Bytes ValueOf(const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t sub)
{
    const ObjectEntry* entry = dictionary.Find(index, sub);
    if (entry == nullptr) {
        return {0xEE, 0xEE, 0xEE}; // marks a missing entry in a failure message
    }
    const auto value = dictionary.Value(*entry);
    return Bytes(value.begin(), value.end());
}

// The characters alone, without a terminator, which is how the dictionary holds a string.
Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class ReaderDevice : public ::testing::Test {
protected:
    // Reads the file and builds the dictionary for node-id 0x22. A failed ASSERT here keeps the
    // test body from running on a half-filled dictionary. The message with front() is evaluated
    // only on failure, that is, when the list has an element.
    void SetUp() override
    {
        EdsError error;
        ASSERT_TRUE(ReadEdsFile(KOVRANE_TEST_EDS_DIR "/reader_device.eds", description, error)) << EdsErrorText(error);
        ASSERT_TRUE(BuildObjectDictionary(description, 0x22, dictionary, error)) << EdsErrorText(error);
        EXPECT_TRUE(description.deviations.empty()) << EdsDeviationText(description.deviations.front());
    }
    // Kept beside the dictionary so that a test can build a second device from the same
    // description.
    EdsDescription description;
    ObjectDictionary dictionary;
};

// One expected dictionary entry. The value is in the byte order of the dictionary, lowest byte
// first.
struct EntryCase {
    std::uint16_t index;
    std::uint8_t sub;
    ObjectType objectType;
    DataType dataType;
    AccessType access;
    bool mappable;
    Bytes value;
};

TEST_F(ReaderDevice, EveryEntryHasItsDescription)
{
    // Some values worked out: with node-id 0x22, 0x1400 sub 1 is 0x200 + 0x22 = 0x222 and 0x1800
    // sub 1 is 0x180 + 0x22 = 0x1A2. FB FF is -5 as INTEGER16, 00 00 C0 3F is 1.5 as REAL32, and a
    // lone 0x80 in the top byte is the smallest INTEGER64.
    const std::vector<EntryCase> expected{
        {0x1000, 0, ObjectType::Var, DataType::Unsigned32, AccessType::ReadOnly, false, {0x91, 0x01, 0x02, 0x00}},
        {0x1001, 0, ObjectType::Var, DataType::Unsigned8, AccessType::ReadOnly, true, {0x00}},
        {0x1008, 0, ObjectType::Var, DataType::VisibleString, AccessType::Constant, false,
         TextBytes("Reader test device with a long name")},
        // CompactSubObj: sub-index 0 made up, the entries from the object, values from [1016Value].
        {0x1016, 0, ObjectType::Array, DataType::Unsigned8, AccessType::ReadOnly, false, {2}},
        {0x1016, 1, ObjectType::Array, DataType::Unsigned32, AccessType::ReadWrite, false, {0, 0, 0, 0}},
        {0x1016, 2, ObjectType::Array, DataType::Unsigned32, AccessType::ReadWrite, false, {0x64, 0x00, 0x03, 0x00}},
        {0x1017, 0, ObjectType::Var, DataType::Unsigned16, AccessType::ReadWrite, false, {0xE8, 0x03}},
        {0x1018, 0, ObjectType::Record, DataType::Unsigned8, AccessType::ReadOnly, false, {2}},
        {0x1018, 2, ObjectType::Record, DataType::Unsigned32, AccessType::ReadOnly, false, {0x34, 0x12, 0, 0}},
        // $NODEID before and after the number; 0xFF in an UNSIGNED8.
        {0x1400, 1, ObjectType::Record, DataType::Unsigned32, AccessType::ReadWrite, false, {0x22, 0x02, 0, 0}},
        {0x1400, 2, ObjectType::Record, DataType::Unsigned8, AccessType::ReadWrite, false, {0xFF}},
        {0x1800, 1, ObjectType::Record, DataType::Unsigned32, AccessType::ReadWrite, false, {0xA2, 0x01, 0, 0}},
        {0x2000, 0, ObjectType::Var, DataType::Integer16, AccessType::ReadWriteWrite, true, {0xFB, 0xFF}},
        {0x2001, 0, ObjectType::Var, DataType::Real32, AccessType::ReadWrite, false, {0x00, 0x00, 0xC0, 0x3F}},
        {0x2002, 0, ObjectType::Var, DataType::OctetString, AccessType::ReadWrite, false, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}},
        {0x2003, 0, ObjectType::Var, DataType::Domain, AccessType::ReadWrite, false, {}},
        {0x2100, 1, ObjectType::Array, DataType::Unsigned64, AccessType::ReadWriteRead, true, Bytes(8, 0xFF)},
        {0x2100, 2, ObjectType::Array, DataType::Integer64, AccessType::WriteOnly, false,
         {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {0x6000, 0, ObjectType::Var, DataType::Boolean, AccessType::ReadOnly, true, {1}},
    };
    for (const EntryCase& c : expected) {
        // Names the entry in a failure, since the loop shares its lines. The sub-index is turned
        // into an int because an 8-bit number would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << c.index << "sub" << int{c.sub});
        const ObjectEntry* entry = dictionary.Find(c.index, c.sub);
        // Must be an ASSERT: the checks below read through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->objectType, c.objectType);
        EXPECT_EQ(entry->dataType, c.dataType);
        EXPECT_EQ(entry->access, c.access);
        EXPECT_EQ(entry->pdoMappable, c.mappable);
        EXPECT_EQ(ValueOf(dictionary, c.index, c.sub), c.value);
    }
    // The table lists 19 entries; the total catches one that is dropped or made up outside the
    // table.
    EXPECT_EQ(dictionary.Entries().size(), 23u);
    // Sub-index 1 has a name of its own, while the name of sub-index 2 ends in its number.
    EXPECT_EQ(dictionary.Find(0x1016, 1)->name, "Watch node A");
    EXPECT_EQ(dictionary.Find(0x1016, 2)->name, "Consumer heartbeat time 2");
    const ObjectEntry* limited = dictionary.Find(0x2000, 0);
    EXPECT_TRUE(limited->hasLowLimit && limited->hasHighLimit);
    // Limits are kept as bit patterns, so the low limit has to be cast to the type of the entry
    // before it compares with -100, whose pattern in 16 bits is 0xFF9C.
    EXPECT_EQ(static_cast<std::int16_t>(limited->lowLimit), -100);
    EXPECT_EQ(limited->highLimit, 100u);
}

TEST_F(ReaderDevice, DeviceInfoAndDummyUsage)
{
    EXPECT_EQ(dictionary.info.vendorName, "KOVRANE test devices");
    EXPECT_EQ(dictionary.info.productName, "Reader test device");
    EXPECT_EQ(dictionary.info.vendorNumber, 0xABCu);
    EXPECT_EQ(dictionary.info.productNumber, 0x1234u);
    EXPECT_EQ(dictionary.info.revisionNumber, 0x00020001u);
    // One bit per dummy data type; bits 2, 5 and 7 together make 0xA4.
    EXPECT_EQ(dictionary.dummyUsage, 1 << 2 | 1 << 5 | 1 << 7);
}

// The node-id goes in when the dictionary is built, not when the file is read, so one description
// can serve any number of devices.
TEST_F(ReaderDevice, OneDescriptionMakesDevicesOfManyNodeIds)
{
    ObjectDictionary other;
    EdsError error;
    ASSERT_TRUE(BuildObjectDictionary(description, 0x7F, other, error)) << EdsErrorText(error);
    // 0x200 + 0x7F = 0x27F here and 0x180 + 0x7F = 0x1FF below. 0x7F is the highest node-id that
    // CANopen has.
    EXPECT_EQ(ValueOf(other, 0x1400, 1), (Bytes{0x7F, 0x02, 0, 0}));
    EXPECT_EQ(ValueOf(other, 0x1800, 1), (Bytes{0xFF, 0x01, 0, 0}));
    // The first dictionary keeps the values of node-id 0x22, so building a second one does not
    // reach into it.
    EXPECT_EQ(ValueOf(dictionary, 0x1400, 1), (Bytes{0x22, 0x02, 0, 0}));
}

// --- value texts ---

struct ValueCase {
    // Becomes the name of the generated test through LabelOf, so it must be unique in the list and
    // made of letters, digits and underscores.
    const char* label;
    const char* text;
    DataType type;
    Bytes bytes;         // empty with a reason: refused
    // An empty text means that the value must be accepted. This member decides, not bytes:
    // UnicodeEmpty expects success with no bytes at all.
    const char* reason;  // a part of the reason
};

class EdsValueTest : public ::testing::TestWithParam<ValueCase> {};

// Parses one text for node-id 5 into 16 bytes of room. The size of this array is what the "longer
// than the 16 bytes" cases rest on: "seventeen letters" has 17 characters, and the 9 of "nine
// code" need 18 bytes as 16-bit units.
TEST_P(EdsValueTest, ReadsTheValue)
{
    std::array<std::uint8_t, 16> out{};
    std::uint32_t size = 0;
    std::string reason;
    const bool read = ParseEdsValue(GetParam().text, GetParam().type, 5, out, size, reason);
    // A refused value needs only a part of the reason to match, so the wording around it can
    // change. Size and bytes are not looked at after a refusal.
    if (GetParam().reason[0] != '\0') {
        EXPECT_FALSE(read);
        EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
        return;
    }
    ASSERT_TRUE(read) << reason;
    // Compares just the bytes that the parser reports as used; the rest of the array is room.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + size), GetParam().bytes);
}

// With node-id 5, $NODEID+0x180 is 0x185, and $NODEID+0xFB is 0x100, one too many for UNSIGNED8. A
// leading 0 means octal, so 017 is 15 and 09 is no number. A hexadecimal text may give the bit
// pattern of a signed or real type: 0xFFFF is taken as INTEGER16 and 0x3F800000 is 1.0 as REAL32.
// The four UTF-8 bytes of U+1F600 become the pair D83D DE00, each unit with its low byte first.
INSTANTIATE_TEST_SUITE_P(
    Texts, EdsValueTest,
    ::testing::Values(
        ValueCase{"Decimal", "1000", DataType::Unsigned16, {0xE8, 0x03}, ""},
        ValueCase{"Hexadecimal", "0x1A2b", DataType::Unsigned16, {0x2B, 0x1A}, ""},
        ValueCase{"Octal", "017", DataType::Unsigned8, {15}, ""},
        ValueCase{"Empty", "", DataType::Unsigned32, {0, 0, 0, 0}, ""},
        ValueCase{"Spaces", "  12 ", DataType::Unsigned8, {12}, ""},
        ValueCase{"NodeIdFirst", "$NODEID+0x180", DataType::Unsigned32, {0x85, 0x01, 0, 0}, ""},
        ValueCase{"NodeIdLast", "0x600 + $nodeid", DataType::Unsigned32, {0x05, 0x06, 0, 0}, ""},
        ValueCase{"NodeIdAlone", "$NODEID", DataType::Unsigned8, {5}, ""},
        ValueCase{"Negative", "-2", DataType::Integer8, {0xFE}, ""},
        ValueCase{"SmallestInteger16", "-32768", DataType::Integer16, {0x00, 0x80}, ""},
        ValueCase{"SignedBitPattern", "0xFFFF", DataType::Integer16, {0xFF, 0xFF}, ""},
        ValueCase{"Integer24", "-1", DataType::Integer24, {0xFF, 0xFF, 0xFF}, ""},
        ValueCase{"Unsigned40", "0x0102030405", DataType::Unsigned40, {5, 4, 3, 2, 1}, ""},
        ValueCase{"Real64", "-0.5", DataType::Real64, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, ""},
        ValueCase{"RealBitPattern", "0x3F800000", DataType::Real32, {0, 0, 0x80, 0x3F}, ""},
        ValueCase{"String", " as it stands ", DataType::VisibleString, TextBytes(" as it stands "), ""},
        ValueCase{"OctetStringWithSpaces", "01 ab FF", DataType::OctetString, {0x01, 0xAB, 0xFF}, ""},
        // UTF-8 text as 16-bit code units; beyond FFFFh a pair of surrogates.
        ValueCase{"UnicodeString", "A\xC3\xA9\xE2\x82\xAC", DataType::UnicodeString, {0x41, 0, 0xE9, 0, 0xAC, 0x20}, ""},
        ValueCase{"UnicodeSurrogates", "\xF0\x9F\x98\x80", DataType::UnicodeString, {0x3D, 0xD8, 0x00, 0xDE}, ""},
        ValueCase{"UnicodeEmpty", "", DataType::UnicodeString, {}, ""},
        ValueCase{"UnicodeNotUtf8", "ab\xFF", DataType::UnicodeString, {}, "byte 3 is not"},
        ValueCase{"UnicodeCutShort", "a\xE2\x82", DataType::UnicodeString, {}, "UTF-8"},
        ValueCase{"UnicodeTooLong", "nine code", DataType::UnicodeString, {}, "longer than the 16 bytes"},
        // Six bytes: milliseconds in the low four, days in the high two.
        ValueCase{"TimeOfDay", "0x0102000003E8", DataType::TimeOfDay, {0xE8, 0x03, 0, 0, 0x02, 0x01}, ""},
        ValueCase{"TimeDifferenceEmpty", "", DataType::TimeDifference, {0, 0, 0, 0, 0, 0}, ""},
        ValueCase{"TimeDifferenceTooLong", "0x1000000000000", DataType::TimeDifference, {}, "does not fit TIME_DIFFERENCE"},
        ValueCase{"TooLargeForUnsigned8", "256", DataType::Unsigned8, {}, "does not fit UNSIGNED8"},
        ValueCase{"NodeIdOverflows", "$NODEID+0xFB", DataType::Unsigned8, {}, "does not fit UNSIGNED8"},
        ValueCase{"TooLargeForInteger8", "128", DataType::Integer8, {}, "does not fit INTEGER8"},
        ValueCase{"TooSmallForInteger8", "-129", DataType::Integer8, {}, "does not fit INTEGER8"},
        ValueCase{"NegativeUnsigned", "-1", DataType::Unsigned16, {}, "does not fit UNSIGNED16"},
        ValueCase{"BeyondSixtyFourBits", "0x1FFFFFFFFFFFFFFFF", DataType::Unsigned64, {}, "is not a number"},
        ValueCase{"BadOctalDigit", "09", DataType::Unsigned8, {}, "is not a number"},
        ValueCase{"Word", "ten", DataType::Unsigned8, {}, "is not a number"},
        ValueCase{"NodeIdTimes", "$NODEID*2", DataType::Unsigned8, {}, "$NODEID"},
        ValueCase{"BooleanTwo", "2", DataType::Boolean, {}, "is not a BOOLEAN"},
        ValueCase{"RealWord", "1.5x", DataType::Real32, {}, "is not a real number"},
        ValueCase{"RealTooLarge", "1e39", DataType::Real32, {}, "does not fit REAL32"},
        ValueCase{"OddHexDigits", "ABC", DataType::OctetString, {}, "odd number"},
        ValueCase{"NotHex", "0G", DataType::Domain, {}, "hexadecimal digits"},
        ValueCase{"StringTooLong", "seventeen letters", DataType::VisibleString, {}, "longer than the 16 bytes"}),
    LabelOf<ValueCase>);

// --- descriptions refused ---

// A valid description of 1000h, 1001h and 1018h; the cases add to it or change it.
constexpr const char* kBase =
    "[DeviceInfo]\n"          // 1
    "ProductName=Base\n"      // 2
    "[MandatoryObjects]\n"    // 3
    "SupportedObjects=3\n"    // 4
    "1=0x1000\n"              // 5
    "2=0x1001\n"              // 6
    "3=0x1018\n"              // 7
    "[1000]\n"                // 8
    "DataType=0x0007\n"       // 9
    "AccessType=ro\n"         // 10
    "[1001]\n"                // 11
    "DataType=0x0005\n"       // 12
    "AccessType=ro\n"         // 13
    "[1018]\n"                // 14
    "ObjectType=0x9\n"        // 15
    "[1018sub0]\n"            // 16
    "DataType=0x0005\n"       // 17
    "AccessType=ro\n"         // 18
    "DefaultValue=1\n"        // 19
    "[1018sub1]\n"            // 20
    "DataType=0x0007\n"       // 21
    "AccessType=ro\n";        // 22

// One optional object 2000h described by body, after the base.
std::string WithObject(const std::string& body)
{
    return std::string(kBase) +
           "[OptionalObjects]\n"   // 23
           "SupportedObjects=1\n"  // 24
           "1=0x2000\n"            // 25
           "[2000]\n" +            // 26
           body;                   // 27...
}

// The text to refuse and the place the error must name.
struct BadCase {
    const char* label;
    std::string text;
    // 0, together with an empty section, stands for a fault of the whole description, such as a
    // missing object, which has no line to point at.
    unsigned line;
    const char* section;
    const char* message; // a part of it
};

class EdsRefusalTest : public ::testing::TestWithParam<BadCase> {};

// Some faults show while the text is read, others only when values are worked out for a node-id.
// The test runs both steps and accepts the refusal from either.
TEST_P(EdsRefusalTest, SaysWhereAndWhy)
{
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    // The build runs only if the text could be read, so the error comes from the step that failed
    // and is not overwritten by the other.
    const bool read = ParseEds(GetParam().text, description, error) &&
                      BuildObjectDictionary(description, 5, dictionary, error);
    // Ends the test if the description was accepted, since the error would then have nothing to
    // compare.
    ASSERT_FALSE(read);
    EXPECT_EQ(error.line, GetParam().line) << EdsErrorText(error);
    EXPECT_EQ(error.section, GetParam().section) << EdsErrorText(error);
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << EdsErrorText(error);
}

const std::string kVar = "DataType=0x0006\nAccessType=rw\n";

INSTANTIATE_TEST_SUITE_P(
    Descriptions, EdsRefusalTest,
    ::testing::Values(
        // The format.
        BadCase{"NotAKeyValueLine", std::string(kBase) + "AccessType ro\n", 23, "1018sub1", "not a section, a key=value"},
        BadCase{"KeyBeforeAnySection", "; header\nFileName=x.eds\n" + std::string(kBase), 2, "",
                "before the first section"},
        BadCase{"UnclosedSection", std::string(kBase) + "[2000\n", 23, "1018sub1", "[NAME]"},
        BadCase{"SectionTwice", std::string(kBase) + "[1000]\nDataType=0x0007\n", 23, "1000", "given twice"},
        BadCase{"KeyTwice", WithObject(kVar + "AccessType=ro\n"), 29, "2000", "AccessType is given twice"},
        // No device to serve.
        BadCase{"NothingButDeviceInfo", "[DeviceInfo]\n", 0, "",
                "the objects 1000h (the device type), 1001h (the error register) and 1018h (the identity object) are "
                "not described"},
        BadCase{"No1000Nor1001", std::string(kBase).substr(std::string(kBase).find("[1018]")), 0, "",
                "the objects 1000h (the device type) and 1001h (the error register) are not described"},
        BadCase{"No1001", std::string(kBase).replace(std::string(kBase).find("[1001]"), 6, "[1002]"), 0, "",
                "the object 1001h (the error register) is not described"},
        BadCase{"No1018", std::string(kBase).substr(0, std::string(kBase).find("[1018]")), 0, "",
                "the object 1018h (the identity object) is not described"},
        BadCase{"NoDataType", WithObject("AccessType=rw\n"), 26, "2000", "DataType is missing"},
        BadCase{"NoAccessType", WithObject("DataType=0x0006\n"), 26, "2000", "AccessType is missing"},
        BadCase{"RecordWithoutSubObjects", WithObject("ObjectType=0x9\nSubNumber=1\n"), 26, "2000",
                "no sub-objects"},
        // Wrong types.
        BadCase{"UnknownDataType", WithObject("DataType=0x0099\nAccessType=rw\n"), 27, "2000", "0x0099"},
        BadCase{"UnknownAccessType", WithObject("DataType=0x0006\nAccessType=readwrite\n"), 28, "2000",
                "not ro, wo, rw, rwr, rww or const"},
        BadCase{"UnknownObjectType", WithObject("ObjectType=0x3\n" + kVar), 27, "2000", "not VAR (0x7)"},
        BadCase{"PdoMappingTwo", WithObject(kVar + "PDOMapping=2\n"), 29, "2000", "PDOMapping '2'"},
        BadCase{"BadSubSectionName", WithObject("ObjectType=0x8\n[2000subXY]\n" + kVar), 28, "2000subXY",
                "[XXXXsubY]"},
        BadCase{"LimitOnAString", WithObject("DataType=0x0009\nAccessType=rw\nLowLimit=1\n"), 29, "2000",
                "VISIBLE_STRING has no LowLimit"},
        // Values.
        BadCase{"DefaultNotOfTheType", WithObject(kVar + "DefaultValue=70000\n"), 29, "2000",
                "DefaultValue '70000' does not fit UNSIGNED16"},
        BadCase{"DefaultAboveHighLimit", WithObject(kVar + "HighLimit=100\nDefaultValue=101\n"), 30, "2000",
                "'101' lies outside the limits - to 100"},
        BadCase{"NodeIdDefaultAboveLimit", WithObject(kVar + "HighLimit=0x100\nDefaultValue=$NODEID+0x100\n"), 30,
                "2000", "outside the limits"},
        BadCase{"BadLimit", WithObject(kVar + "LowLimit=x\n"), 29, "2000", "LowLimit 'x' is not a number"},
        BadCase{"BadDcfParameterValue", WithObject(kVar + "DefaultValue=1\nParameterValue=-1\n"), 30, "2000",
                "'-1' does not fit"},
        BadCase{"OddOctetStringDigits", WithObject("DataType=0x000A\nAccessType=rw\nDefaultValue=ABC\n"), 29,
                "2000", "odd number of hexadecimal digits"},
        // Indexes given twice (an index listed twice is a deviation: tests/sim/node/description_check_test.cpp).
        BadCase{"SubIndexTwice",
                WithObject("ObjectType=0x8\n[2000sub0]\nDataType=0x0005\nAccessType=ro\n[2000sub00]\n" + kVar), 31,
                "2000sub00", "sub-index 0 is described twice (first at line 28)"}),
    LabelOf<BadCase>);

// Both keys are present, and the value of the device configuration wins: 0x0203, stored as 03 02,
// and not the default 1.
TEST(EdsReader, DcfParameterValueTakesThePlaceOfTheDefault)
{
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    ASSERT_TRUE(ParseEds(WithObject(kVar + "DefaultValue=1\nParameterValue=0x0203\n"), description, error))
        << EdsErrorText(error);
    ASSERT_TRUE(BuildObjectDictionary(description, 5, dictionary, error)) << EdsErrorText(error);
    EXPECT_EQ(ValueOf(dictionary, 0x2000, 0), (Bytes{0x03, 0x02}));
    // Changes the value first, so that the reset has something to undo. It must bring back 0x0203,
    // which shows that the parameter value also replaced the default that a reset restores.
    dictionary.WriteNumber(0x2000, 0, 7);
    dictionary.ResetAll();
    EXPECT_EQ(ValueOf(dictionary, 0x2000, 0), (Bytes{0x03, 0x02}));
}

// The base lines end in LF alone and the added ones in CR LF, so one text holds both forms. Key
// names, the access type and the "SUB" of a section are in unusual case.
TEST(EdsReader, CarriageReturnsAndCaseOfNamesDoNotMatter)
{
    std::string text = WithObject("datatype=0x0006\r\naccesstype=RW\r\n[2000SUB1]\r\n");
    EdsDescription description;
    EdsError error;
    ASSERT_TRUE(ParseEds(text, description, error)) << EdsErrorText(error);
    // The base gives four entries: 1000h, 1001h and the two sub-objects of 1018h. The object 2000h
    // is therefore the fifth, at position 4. The ASSERT guards the accesses below.
    ASSERT_EQ(description.entries.size(), 5u);
    EXPECT_EQ(description.entries[4].index, 0x2000);
    EXPECT_EQ(description.entries[4].access, AccessType::ReadWrite);
    EXPECT_TRUE(description.deviations.empty()); // CR LF is the form CiA 306 asks for
}

// A value with a NUL inside must be neither cut in the message nor written into it raw, or the
// reader would see only the "7", which is a valid number.
TEST(EdsReader, AMessageQuotesANulByteWholeAsBackslashZero)
{
    using namespace std::string_literals;
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    // The s suffix makes a std::string of the full length; a plain literal would end at the NUL.
    // Reading succeeds, because the value is only checked against its type when the dictionary is
    // built.
    ASSERT_TRUE(ParseEds(WithObject(kVar + "DefaultValue=7\0seven\n"s), description, error)) << EdsErrorText(error);
    ASSERT_FALSE(BuildObjectDictionary(description, 5, dictionary, error));
    EXPECT_EQ(EdsErrorText(error), "line 29, section [2000]: DefaultValue '7\\0seven' is not a number");
    // A tab has its short form, while the other control characters, 0x7F among them, appear as \x
    // with two digits.
    EXPECT_EQ(PrintableText("a\tb\x01\x7F"s), "a\\tb\\x01\\x7F");
}

// There is no line to blame when the file itself cannot be opened, so the line is 0 and the text
// alone tells the cause.
TEST(EdsReader, AFileThatCannotBeReadIsAnError)
{
    EdsDescription description;
    EdsError error;
    EXPECT_FALSE(ReadEdsFile(KOVRANE_TEST_EDS_DIR "/no such file.eds", description, error));
    EXPECT_EQ(error.line, 0u);
    EXPECT_NE(EdsErrorText(error).find("cannot read the file"), std::string::npos);
}

} // namespace
