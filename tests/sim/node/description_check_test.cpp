// The deviations that real EDS and DCF files show, one small file each: the
// warning the node gives (kind, line, section, text), what it serves, what
// kovrane-node --check prints for it, and the refusal of the strict reading.
// Beside them: what is no deviation (a disabled PDO's mapping, the data types
// UNICODE_STRING, TIME_OF_DAY and TIME_DIFFERENCE), and the valid files,
// which start as they always did, without a word.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"
#include "sim/node/description_check.h"
#include "sim/node/device_file.h"
#include "sim/node/pdo_parameters.h"
#include "sim/node/sdo_server.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;
using Bytes = std::vector<std::uint8_t>;
// Stands behind every $NODEID in the texts below: a COB-ID of $NODEID+0x180 becomes 0x185, which
// the tests expect as the little-endian bytes 85 01 00 00. Another number here would break the PDO
// cases, which write those bytes out.
constexpr std::uint8_t kNode = 5;

// A valid device: 1000h, 1001h and 1018h, listed as mandatory.
const std::string kBase =
    "[DeviceInfo]\n"
    "VendorNumber=0x1234\n"
    "ProductName=Deviations\n"
    "[MandatoryObjects]\n"
    "SupportedObjects=3\n"
    "1=0x1000\n"
    "2=0x1001\n"
    "3=0x1018\n"
    "[1000]\n"
    "DataType=0x0007\n"
    "AccessType=ro\n"
    "DefaultValue=0x191\n"
    "[1001]\n"
    "DataType=0x0005\n"
    "AccessType=ro\n"
    "[1018]\n"
    "ObjectType=0x9\n"
    "SubNumber=2\n"
    "[1018sub0]\n"
    "DataType=0x0005\n"
    "AccessType=ro\n"
    "DefaultValue=1\n"
    "[1018sub1]\n"
    "DataType=0x0007\n"
    "AccessType=ro\n"
    "DefaultValue=0x1234\n";

// The base with optional objects: the list's entries and the objects' sections.
std::string WithOptional(const std::string& entries, const std::string& objects)
{
    // The newlines are the count, so each list entry has to end with one:
    // "1=0x1800\n2=0x1A00\n3=0x2000\n" gives SupportedObjects=3. An entry without its newline
    // would be left out of the count, and the file would then show an object-count deviation that
    // the case does not mean.
    const auto count = std::count(entries.begin(), entries.end(), '\n');
    // The entries have to follow SupportedObjects directly, as they belong to [OptionalObjects];
    // the objects' sections come after them. With objects empty, the list names an object that has
    // no section.
    return kBase + "[OptionalObjects]\nSupportedObjects=" + std::to_string(count) + "\n" + entries + objects;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // A text that is not there is reported with the piece that was sought. Without this, a later
    // edit of the base could leave a case testing the unchanged file.
    EXPECT_NE(at, std::string::npos) << from;
    // The copy taken by value is edited in place; a piece that is not found gives the text back as
    // it was, since replace() throws for a position beyond the end.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The 1-based number of the last line that starts with the text; 0 for none.
unsigned LineOf(const std::string& text, const char* start)
{
    if (start == nullptr) {
        return 0;
    }
    // Counts in step with the loop: line is the number of the line that begins at the offset at,
    // starting with 1 at offset 0.
    unsigned line = 1;
    unsigned found = 0;
    for (std::size_t at = 0; at < text.size(); ++line) {
        // A prefix is enough, so "HighLimit=" finds the entry whatever its value, while "[2000]"
        // with its closing bracket does not match "[2000sub0]".
        if (text.compare(at, std::string::traits_type::length(start), start) == 0) {
            found = line;
        }
        // CR and LF both end a line here, so that the numbers also hold for the text in which a
        // line ends with a CR alone.
        const std::size_t end = text.find_first_of("\r\n", at);
        // The last line has no line end after it; it was compared above already, so the search can
        // stop.
        if (end == std::string::npos) {
            break;
        }
        // CR LF is stepped over as one line end, a lone CR or LF as one too. Stepping one byte
        // over CR LF would count an empty line between the two and shift every number after it.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return found;
}

// A TPDO 1 mapping 2000h (UNSIGNED32, PDOMapping as given), with the COB-ID given.
std::string Tpdo(const char* cobId, const char* mappable)
{
    // The mapping entry 0x20000020 reads as index 2000h, sub-index 00h and 20h = 32 bits, the size
    // of the UNSIGNED32 described last. The COB-ID decides whether the PDO starts enabled (bit 31
    // clear) or disabled (bit 31 set), and PDOMapping whether 2000h may be mapped at all; the PDO
    // tests vary these two.
    return WithOptional("1=0x1800\n2=0x1A00\n3=0x2000\n",
                        std::string("[1800]\nObjectType=0x9\nSubNumber=2\n"
                                    "[1800sub0]\nDataType=0x0005\nAccessType=ro\nDefaultValue=1\n"
                                    "[1800sub1]\nDataType=0x0007\nAccessType=rw\nDefaultValue=") +
                            cobId +
                            "\n[1A00]\nObjectType=0x9\nSubNumber=2\n"
                            "[1A00sub0]\nDataType=0x0005\nAccessType=rw\nDefaultValue=1\n"
                            "[1A00sub1]\nDataType=0x0007\nAccessType=rw\nDefaultValue=0x20000020\n"
                            "[2000]\nDataType=0x0007\nAccessType=rw\nPDOMapping=" +
                            mappable + "\n");
}

// One file with one deviation to look at, run through three tests: the default reading, the report
// of the check, and the strict reading. The strict test uses neither takes nor the served value,
// since a refused file gives no device.
struct DeviationCase {
    const char* label;
    std::string text;
    // Expected twice: as the kind of the warning in the default reading and as the kind of the
    // error in the strict one.
    EdsDeviationKind kind;
    const char* at;      // the start of the warning's line; nullptr: the file as a whole (line 0)
    // The section's name without its brackets, compared exactly; empty where the warning names no
    // section, as for the byte-order mark or a missing [DeviceInfo].
    const char* section;
    const char* found;   // a part of what the warning says the file has
    const char* takes;   // a part of what the node takes
    std::uint16_t index; // an object served in that reading
    std::uint8_t sub;
    std::optional<Bytes> value; // nullopt: the object is not served
    // Just the first warning is compared in detail, the others are counted. NoMandatoryList
    // expects 4; the cases that leave this out expect exactly one.
    std::size_t findings = 1;   // all the file's warnings
};

// What both steps, parsing and building, leave behind. The dictionary is to be read only if served
// is true, the error only if it is false.
struct Built {
    bool served = false;
    std::vector<EdsDeviation> deviations;
    ObjectDictionary dictionary;
    EdsError error;
};

// Goes the node's way from text to objects without its reports: ParseEds makes the description,
// BuildDevice makes the dictionary from it for node 5. Both steps get the same reading, because
// either of them may find a deviation.
Built Build(const std::string& text, bool strict = false)
{
    Built built;
    EdsDescription description;
    // The && keeps BuildDevice from running on a description that could not be parsed, so the
    // error stays the one that ParseEds set.
    built.served = ParseEds(text, description, built.error, EdsReading{strict}) &&
                   BuildDevice(description, kNode, EdsReading{strict}, built.dictionary, built.deviations, built.error);
    // The parser's deviations go in front of those found while building, the order in which the
    // two steps run. The tests look at front(), so appending them instead could put another
    // warning first.
    built.deviations.insert(built.deviations.begin(), description.deviations.begin(), description.deviations.end());
    return built;
}

// Keeps an object that is not served (nullopt) apart from one served with an empty value, a
// difference that the cases with "no object" rely on.
std::optional<Bytes> ValueOf(const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t sub)
{
    const ObjectEntry* entry = dictionary.Find(index, sub);
    if (entry == nullptr) {
        return std::nullopt;
    }
    const auto value = dictionary.Value(*entry);
    // Copied into a vector of its own, so that the result can be compared with ==, be printed on
    // failure and outlive the dictionary.
    return Bytes(value.begin(), value.end());
}

// Has no state of its own: each test builds its device afresh from the parameter, so neither the
// cases nor the three tests depend on their order.
class DeviationTest : public ::testing::TestWithParam<DeviationCase> {};

TEST_P(DeviationTest, TakenInItsSoundReadingWithAWarning)
{
    const DeviationCase& c = GetParam();
    const Built built = Build(c.text);
    ASSERT_TRUE(built.served) << EdsErrorText(built.error);
    // Has to be an ASSERT: front() on an empty vector is undefined, and the cases all expect at
    // least one warning.
    ASSERT_EQ(built.deviations.size(), c.findings);
    const EdsDeviation& deviation = built.deviations.front();
    EXPECT_EQ(deviation.kind, c.kind) << EdsDeviationName(deviation.kind);
    EXPECT_EQ(deviation.line, LineOf(c.text, c.at));
    EXPECT_EQ(deviation.section, c.section);
    EXPECT_NE(deviation.found.find(c.found), std::string::npos) << deviation.found;
    EXPECT_NE(deviation.takes.find(c.takes), std::string::npos) << deviation.takes;
    EXPECT_EQ(EdsDeviationText(deviation), EdsPlace(deviation.line, deviation.section) +
                                               (deviation.line != 0 || !deviation.section.empty() ? ": " : "") +
                                               deviation.found + "; the node takes " + deviation.takes);
    // Compares optionals, so a case whose value is nullopt passes only if the object is truly
    // absent from the dictionary, not if it is there without bytes.
    EXPECT_EQ(ValueOf(built.dictionary, c.index, c.sub), c.value);
}

TEST_P(DeviationTest, CheckPrintsTheSeverityPlaceAsksAndTakes)
{
    const DeviationCase& c = GetParam();
    // The empty braces are the default reading, the same one that Build takes when strict is left
    // out, so the warnings have to agree with those of the test above.
    const CheckedFile checked = CheckDescriptionText("dev.eds", c.text, {}, kNode);
    ASSERT_TRUE(checked.served);
    ASSERT_EQ(checked.findings.size(), c.findings);
    // Warnings alone leave the exit status at 0, for the node still serves the device. The span
    // makes a list of one file out of the single result.
    EXPECT_EQ(CheckExitStatus(std::span(&checked, 1)), 0);
    const CheckFinding& finding = checked.findings.front();
    EXPECT_EQ(finding.severity, FindingSeverity::Warning);
    const std::string place = EdsPlace(LineOf(c.text, c.at), c.section);
    const std::string text = CheckReportText(checked);
    // The three lines are sought as one piece, which also fixes their order and that nothing
    // stands between them. The place is left out together with its colon when it is empty.
    EXPECT_NE(text.find("dev.eds: warning: " + (place.empty() ? "" : place + ": ") + finding.found + "\n"
                        "  CiA 306 asks: " + EdsDeviationAsks(c.kind) + "\n"
                        "  the node takes: " + finding.takes + "\n"),
              std::string::npos)
        << text;
    // The summary counts all findings and forms the plural by the number: "1 warning" for most
    // cases, "4 warnings" for NoMandatoryList.
    EXPECT_NE(text.find("dev.eds: " + std::to_string(c.findings) + " warning" + (c.findings == 1 ? "" : "s") +
                        ", 0 errors: the node serves the device"),
              std::string::npos)
        << text;
    const std::string json = CheckReportJson(std::span(&checked, 1));
    // Unlike the text report, the JSON gives line and section even when there is no place: the
    // line is then 0 and the section an empty string.
    EXPECT_NE(json.find(std::string("{\"severity\": \"warning\", \"deviation\": \"") + EdsDeviationName(c.kind) +
                        "\", \"line\": " + std::to_string(LineOf(c.text, c.at)) + ", \"section\": \"" + c.section +
                        "\""),
              std::string::npos)
        << json;
}

// The strict reading turns the same deviation into an error at the same line and section, with the
// same words for what was found. This ties the two readings together: a deviation that only one of
// them noticed would fail here or above.
TEST_P(DeviationTest, TheStrictReadingRefusesIt)
{
    const DeviationCase& c = GetParam();
    const Built built = Build(c.text, true);
    ASSERT_FALSE(built.served);
    EXPECT_EQ(built.error.kind, c.kind) << EdsErrorText(built.error);
    EXPECT_EQ(built.error.line, LineOf(c.text, c.at));
    EXPECT_EQ(built.error.section, c.section);
    EXPECT_NE(built.error.message.find(c.found), std::string::npos) << built.error.message;
    EXPECT_NE(built.error.message.find("refused in the strict reading"), std::string::npos);

    const CheckedFile checked = CheckDescriptionText("dev.eds", c.text, EdsReading{true}, kNode);
    EXPECT_FALSE(checked.served);
    // One error even for the file that has 4 warnings in the default reading, as the refusal ends
    // the reading.
    ASSERT_EQ(checked.findings.size(), 1u);
    EXPECT_EQ(checked.findings.back().severity, FindingSeverity::Error);
    // An error makes the exit status 1, which lets a script tell a refused file from one that
    // merely has warnings.
    EXPECT_EQ(CheckExitStatus(std::span(&checked, 1)), 1);
    EXPECT_NE(CheckReportText(checked).find("dev.eds: 0 warnings, 1 error: the node refuses the file"),
              std::string::npos);
}

// Leaves out SubNumber and the sub-objects; the cases append what they need, and the text that
// follows directly still belongs to [2000].
const std::string kRecord = "[2000]\nObjectType=0x9\n";
// The body of an UNSIGNED16 without a section line, served as the bytes 07 00. It follows a
// sub-object's heading, or, in CompactRecordAlone, stands in [2000] itself, where it describes the
// entries.
const std::string kSub = "DataType=0x0006\nAccessType=rw\nDefaultValue=7\n";

// The expected values are little-endian and show the reading taken. A record that describes
// sub-indices 1 and 3 without 0 gets sub-index 0 with the value 3, the highest one. INTEGER8 -3 is
// FD. A PDO that cannot be served keeps its COB-ID with bit 31 set: 0x180 + 5 = 0x185 becomes
// 0x80000185, the bytes 85 01 00 80. A new case needs a base text that is otherwise valid, or its
// count of findings will not hold.
INSTANTIATE_TEST_SUITE_P(
    Files, DeviationTest,
    ::testing::Values(
        // The file itself.
        DeviationCase{"ByteOrderMark", "\xEF\xBB\xBF" + kBase, EdsDeviationKind::ByteOrderMark, "\xEF\xBB\xBF[", "",
                      "byte-order mark", "the text after it", 0x1000, 0, Bytes{0x91, 0x01, 0, 0}},
        DeviationCase{"CarriageReturnLines", Replaced(Replaced(kBase, "\n", "\r"), "[1000]\n", "[1000]\r"),
                      EdsDeviationKind::CarriageReturnLines, "[DeviceInfo]", "", "line 1 ends with a CR alone",
                      "a CR alone as the end of a line", 0x1018, 1, Bytes{0x34, 0x12, 0, 0}},
        // [DeviceInfo] and the lists.
        DeviationCase{"EmptyInformativeEntry", Replaced(kBase, "VendorNumber=0x1234", "VendorNumber="),
                      EdsDeviationKind::InformativeEntry, "VendorNumber=", "DeviceInfo", "VendorNumber is empty",
                      "VendorNumber 0", 0x1000, 0, Bytes{0x91, 0x01, 0, 0}},
        DeviationCase{"NoDeviceInfo", kBase.substr(kBase.find("[Mandatory")), EdsDeviationKind::NoDeviceInfo, nullptr,
                      "", "[DeviceInfo] is missing", "no vendor", 0x1001, 0, Bytes{0}},
        DeviationCase{"NoMandatoryList", Replaced(kBase, "[MandatoryObjects]\nSupportedObjects=3\n1=0x1000\n2=0x1001\n3=0x1018\n", ""),
                      EdsDeviationKind::NoMandatoryList, nullptr, "", "[MandatoryObjects] is missing",
                      "the objects that the file describes", 0x1018, 0, Bytes{1}, 4},
        DeviationCase{"MandatoryObjectListedAsOptional",
                      Replaced(WithOptional("1=0x1018\n", ""), "SupportedObjects=3\n1=0x1000\n2=0x1001\n3=0x1018\n",
                               "SupportedObjects=2\n1=0x1000\n2=0x1001\n"),
                      EdsDeviationKind::MandatoryNotListed, "[MandatoryObjects]", "MandatoryObjects",
                      "1018h is not listed", "1018h where its section describes it", 0x1018, 1, Bytes{0x34, 0x12, 0, 0}},
        DeviationCase{"SupportedObjectsOneMore", Replaced(kBase, "SupportedObjects=3", "SupportedObjects=4"),
                      EdsDeviationKind::ObjectCount, "SupportedObjects=4", "MandatoryObjects",
                      "SupportedObjects is 4, but the list has 3 entries", "the 3 entries listed", 0x1001, 0, Bytes{0}},
        DeviationCase{"ListedNeverDescribed", WithOptional("1=0x2000\n", ""), EdsDeviationKind::ListedNotDescribed,
                      "1=0x2000", "OptionalObjects", "2000h is listed, but its section [2000] is missing",
                      "no object 2000h", 0x2000, 0, std::nullopt},
        DeviationCase{"IndexListedTwice", WithOptional("1=0x1000\n", ""), EdsDeviationKind::ListedTwice, "1=0x1000",
                      "OptionalObjects", "1000h is listed again (first at line 6 in [MandatoryObjects])",
                      "the object 1000h once", 0x1000, 0, Bytes{0x91, 0x01, 0, 0}},
        DeviationCase{"UnlistedObject", kBase + "[1008]\nDataType=0x0009\nAccessType=const\nDefaultValue=named\n",
                      EdsDeviationKind::UnlistedObject, "[1008]", "1008", "1008h is described, but no list names it",
                      "the object 1008h as described", 0x1008, 0, Bytes{'n', 'a', 'm', 'e', 'd'}},
        DeviationCase{"UnlistedObjectThatCannotBeRead", kBase + "[1008]\nDataType=0x0009\n",
                      EdsDeviationKind::UnlistedObject, "[1008]", "1008", "its description cannot be read",
                      "no object 1008h", 0x1008, 0, std::nullopt},
        // Objects and their sub-objects.
        DeviationCase{"SubNumberDisagrees",
                      WithOptional("1=0x2000\n", "[2000]\nObjectType=0x8\nSubNumber=3\n[2000sub0]\n"
                                                 "DataType=0x0005\nAccessType=ro\nDefaultValue=1\n[2000sub1]\n" + kSub),
                      EdsDeviationKind::SubNumber, "SubNumber=3", "2000", "SubNumber is 3, but 2 sub-objects are described",
                      "the 2 sub-objects described", 0x2000, 1, Bytes{7, 0}},
        DeviationCase{"RecordWithoutSubIndexZero",
                      WithOptional("1=0x2000\n", kRecord + "[2000sub1]\n" + kSub + "[2000sub3]\n" + kSub),
                      EdsDeviationKind::NoSubIndexZero, "[2000]", "2000", "sub-index 0 is missing",
                      "sub-index 0 as UNSIGNED8 ro 3", 0x2000, 0, Bytes{3}},
        DeviationCase{"CompactRecordWithItsSubObjects",
                      WithOptional("1=0x2000\n", kRecord + "CompactSubObj=2\n[2000sub0]\nDataType=0x0005\nAccessType=ro\n"
                                                           "DefaultValue=2\n[2000sub1]\n" + kSub + "[2000sub2]\n" + kSub),
                      EdsDeviationKind::CompactRecord, "CompactSubObj=2", "2000", "CompactSubObj=2 on a RECORD",
                      "the RECORD's 3 sub-objects described", 0x2000, 2, Bytes{7, 0}},
        DeviationCase{"CompactRecordAlone", WithOptional("1=0x2000\n", kRecord + "CompactSubObj=2\n" + kSub),
                      EdsDeviationKind::CompactRecord, "CompactSubObj=2", "2000", "CompactSubObj=2 on a RECORD",
                      "2 entries as a compact ARRAY's", 0x2000, 2, Bytes{7, 0}},
        // Values in their generators' forms.
        DeviationCase{"CompilerSuffixLL",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x001B\nAccessType=rw\nDefaultValue=0x1234567890ABCDEFLL\n"),
                      EdsDeviationKind::CompilerSuffix, "DefaultValue=0x", "2000", "compiler's suffix 'LL'",
                      "the number 0x1234567890ABCDEF", 0x2000, 0, Bytes{0xEF, 0xCD, 0xAB, 0x90, 0x78, 0x56, 0x34, 0x12}},
        DeviationCase{"CompilerSuffixULOnALimit",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0007\nAccessType=rw\nHighLimit=100ul\nDefaultValue=100\n"),
                      EdsDeviationKind::CompilerSuffix, "HighLimit=", "2000", "HighLimit '100ul'", "the number 100",
                      0x2000, 0, Bytes{100, 0, 0, 0}},
        DeviationCase{"HighLimitBeyondUnsigned16",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0006\nAccessType=rw\nHighLimit=65536\nDefaultValue=5\n"),
                      EdsDeviationKind::LimitBeyondType, "HighLimit=", "2000", "HighLimit 65536 does not fit UNSIGNED16",
                      "65535, the highest value of UNSIGNED16", 0x2000, 0, Bytes{5, 0}},
        DeviationCase{"LowLimitBeyondInteger8",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0002\nAccessType=rw\nLowLimit=-200\nDefaultValue=-3\n"),
                      EdsDeviationKind::LimitBeyondType, "LowLimit=", "2000", "LowLimit -200 does not fit INTEGER8",
                      "-128, the lowest value of INTEGER8", 0x2000, 0, Bytes{0xFD}},
        DeviationCase{"LimitsWithoutADefault",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0006\nAccessType=rw\nLowLimit=10\nHighLimit=20\n"),
                      EdsDeviationKind::MissingDefault, "[2000]", "2000", "no DefaultValue, and 0 lies below LowLimit 10",
                      "10 (0 brought into the limits)", 0x2000, 0, Bytes{10, 0}},
        DeviationCase{"LimitsWithAnEmptyDefault",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0003\nAccessType=rw\nHighLimit=-5\nDefaultValue=\n"),
                      EdsDeviationKind::MissingDefault, "DefaultValue=", "2000",
                      "DefaultValue is empty, and 0 lies above HighLimit -5", "-5 (0 brought into the limits)", 0x2000, 0,
                      Bytes{0xFB, 0xFF}},
        DeviationCase{"EmptyParameterValueBesideADefault",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0005\nAccessType=rw\nDefaultValue=9\nParameterValue=\n"),
                      EdsDeviationKind::EmptyParameterValue, "ParameterValue=", "2000",
                      "ParameterValue is empty, beside DefaultValue 9", "the DefaultValue 9", 0x2000, 0, Bytes{9}},
        DeviationCase{"LimitsWithEmptyDefaultAndParameterValues",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0006\nAccessType=wo\nLowLimit=1\nHighLimit=10\n"
                                                 "DefaultValue=\nParameterValue=\n"),
                      EdsDeviationKind::MissingDefault, "DefaultValue=", "2000",
                      "DefaultValue is empty, and 0 lies below LowLimit 1", "1 (0 brought into the limits)", 0x2000, 0,
                      Bytes{1, 0}},
        DeviationCase{"SignedLimitsAsTheUnsignedRangeOfTheByte",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x0002\nAccessType=ro\nDefaultValue=1\n"
                                                 "LowLimit=0x00\nHighLimit=0xFF\n"),
                      EdsDeviationKind::UnsignedHexLimits, "HighLimit=", "2000",
                      "LowLimit 0x00 and HighLimit 0xFF of an INTEGER8 are the bit patterns of 0 and -1",
                      "no limits: the whole range of INTEGER8 (-128 to 127)", 0x2000, 0, Bytes{1}},
        DeviationCase{"DomainOfOddDigits",
                      WithOptional("1=0x2000\n", "[2000]\nDataType=0x000F\nAccessType=rw\nDefaultValue=ABC\n"),
                      EdsDeviationKind::OddDomainDigits, "DefaultValue=", "2000", "'ABC' has 3 hexadecimal digits",
                      "0ABC: a 0 nibble before the first digit", 0x2000, 0, Bytes{0x0A, 0xBC}},
        // PDOs.
        DeviationCase{"EnabledPdoThatCannotBeServed", Tpdo("$NODEID+0x180", "0"), EdsDeviationKind::UnservablePdo,
                      "[1A00sub0]", "1A00sub0",
                      "the mapping of TPDO 1 cannot be served: 06040041 (object cannot be mapped to the PDO): "
                      "entry 1, 2000h sub 0 (32 bits), is described with PDOMapping=0",
                      "TPDO 1 disabled (COB-ID 80000185", 0x1800, 1, Bytes{0x85, 0x01, 0, 0x80}},
        DeviationCase{"EnabledRpdoMappingAReadOnlyObject",
                      WithOptional("1=0x1400\n2=0x1600\n3=0x2000\n",
                                   "[1400]\nObjectType=0x9\nSubNumber=2\n"
                                   "[1400sub0]\nDataType=0x0005\nAccessType=ro\nDefaultValue=1\n"
                                   "[1400sub1]\nDataType=0x0007\nAccessType=rw\nDefaultValue=$NODEID+0x200\n"
                                   "[1600]\nObjectType=0x9\nSubNumber=2\n"
                                   "[1600sub0]\nDataType=0x0005\nAccessType=rw\nDefaultValue=1\n"
                                   "[1600sub1]\nDataType=0x0007\nAccessType=rw\nDefaultValue=0x20000020\n"
                                   "[2000]\nDataType=0x0007\nAccessType=ro\nPDOMapping=1\n"),
                      EdsDeviationKind::UnservablePdo, "[1600sub0]", "1600sub0",
                      "RPDO 1 cannot be served: 06040041 (object cannot be mapped to the PDO): entry 1, 2000h sub 0 "
                      "(32 bits), is read-only, and an RPDO writes what it maps",
                      "RPDO 1 disabled (COB-ID 80000205", 0x1400, 1, Bytes{0x05, 0x02, 0, 0x80}},
        DeviationCase{"EnabledPdoCountingMoreEntriesThanItsMappingHas",
                      Replaced(Tpdo("$NODEID+0x180", "1"), "[1A00sub0]\nDataType=0x0005\nAccessType=rw\nDefaultValue=1",
                               "[1A00sub0]\nDataType=0x0005\nAccessType=rw\nDefaultValue=2"),
                      EdsDeviationKind::UnservablePdo, "[1A00sub0]", "1A00sub0",
                      "TPDO 1 cannot be served: 06040042 (PDO length exceeded): sub-index 0 is 2, but 1A00h has no "
                      "sub-index 2",
                      "TPDO 1 disabled", 0x1800, 1, Bytes{0x85, 0x01, 0, 0x80}}),
    LabelOf<DeviationCase>);

// Not a deviation of the file but a limit of the simulated bus: a warning in
// both readings, the TPDO served as described.
TEST(DescriptionCheck, ATpdoOnARemoteRequestIsServedWithAWarningThatItIsNeverSent)
{
    // Adds sub-index 2 with transmission type 253. SubNumber goes from 2 to 3 and sub-index 0 from
    // 1 to 2 in the same step, so that the record stays consistent and the remote request is the
    // single warning.
    const std::string text =
        Replaced(Tpdo("$NODEID+0x180", "1"), "[1800]\nObjectType=0x9\nSubNumber=2\n[1800sub0]\nDataType=0x0005\n"
                                             "AccessType=ro\nDefaultValue=1\n",
                 "[1800]\nObjectType=0x9\nSubNumber=3\n[1800sub0]\nDataType=0x0005\nAccessType=ro\nDefaultValue=2\n"
                 "[1800sub2]\nDataType=0x0005\nAccessType=rw\nDefaultValue=253\n");
    // The strict reading has to serve it as well, unlike the deviations above, because the file
    // itself breaks no rule.
    for (const bool strict : {false, true}) {
        const Built built = Build(text, strict);
        ASSERT_TRUE(built.served) << EdsErrorText(built.error);
        ASSERT_EQ(built.deviations.size(), 1u);
        const EdsDeviation& warning = built.deviations.front();
        EXPECT_EQ(warning.kind, EdsDeviationKind::RemoteRequestPdo);
        EXPECT_EQ(warning.line, LineOf(text, "[1800sub2]"));
        EXPECT_EQ(warning.section, "1800sub2");
        EXPECT_EQ(warning.found, "TPDO 1 goes out on a remote request (transmission type 253), and the simulated bus "
                                 "carries no remote frames");
        // Bit 31 stays clear: the node does not disable this TPDO as it does one whose mapping
        // cannot be served.
        EXPECT_EQ(ValueOf(built.dictionary, 0x1800, 1), (Bytes{0x85, 0x01, 0, 0}));
        EXPECT_EQ(ValueOf(built.dictionary, 0x1800, 2), Bytes{253});
    }
    const CheckedFile checked = CheckDescriptionText("rtr.eds", text, EdsReading{true}, kNode);
    EXPECT_EQ(CheckExitStatus(std::span(&checked, 1)), 0);
    const std::string report = CheckReportText(checked);
    // No line with what CiA 306 asks stands between the finding and what the node takes, as there
    // is no deviation from it.
    EXPECT_NE(report.find("rtr.eds: warning: line " + std::to_string(LineOf(text, "[1800sub2]")) +
                          ", section [1800sub2]: TPDO 1 goes out on a remote request (transmission type 253), and "
                          "the simulated bus carries no remote frames\n"
                          "  the node takes: TPDO 1 as described, not sent until a master gives it another "
                          "transmission type\n"),
              std::string::npos)
        << report;
    EXPECT_NE(CheckReportJson(std::span(&checked, 1)).find("\"deviation\": \"remote-request-pdo\""), std::string::npos);
}

// Not deviations: the strict reading takes them as the default does, without a word.
TEST(DescriptionCheck, ADisabledPdosMappingIsCheckedOnlyWhenAMasterEnablesIt)
{
    for (const bool strict : {false, true}) {
        // The object has PDOMapping=0, the same fault that brings a warning when the PDO is
        // enabled. Here bit 31 is set in the file, 0x80000180 + 5 = 0x80000185, so the mapping is
        // not looked at.
        const Built built = Build(Tpdo("$NODEID+0x80000180", "0"), strict);
        ASSERT_TRUE(built.served) << EdsErrorText(built.error);
        EXPECT_TRUE(built.deviations.empty());
        EXPECT_EQ(ValueOf(built.dictionary, 0x1800, 1), (Bytes{0x85, 0x01, 0, 0x80}));
        // Enabling it runs the check of the mapping, as CiA 301 has it.
        const ObjectEntry* cobId = built.dictionary.Find(0x1800, 1);
        // The entry is dereferenced below, so a missing one has to end the test here.
        ASSERT_NE(cobId, nullptr);
        // The COB-ID 0x185 with bit 31 cleared, as a master writes it to enable the PDO.
        const Bytes enabled{0x85, 0x01, 0, 0};
        EXPECT_EQ(CheckPdoParameterWrite(built.dictionary, *cobId, enabled), kAbortNotMappable);
    }
    // An enabled PDO that the node disabled is held to the same check.
    const Built disabled = Build(Tpdo("$NODEID+0x180", "0"));
    // Guards the lookup in the next statement, which dereferences its result without a check.
    ASSERT_TRUE(disabled.served);
    EXPECT_EQ(CheckPdoParameterWrite(disabled.dictionary, *disabled.dictionary.Find(0x1800, 1), Bytes{0x85, 0x01, 0, 0}),
              kAbortNotMappable);
    // A mapping that can be served starts enabled.
    const Built served = Build(Tpdo("$NODEID+0x180", "1"), true);
    // The strict reading is the harder proof here: with PDOMapping=1 there is nothing to refuse,
    // and the COB-ID keeps bit 31 clear.
    ASSERT_TRUE(served.served) << EdsErrorText(served.error);
    EXPECT_EQ(ValueOf(served.dictionary, 0x1800, 1), (Bytes{0x85, 0x01, 0, 0}));
}

TEST(DescriptionCheck, UnicodeStringTimeOfDayAndTimeDifferenceAreStoredAndServedAsTheirBytes)
{
    // The string is UTF-8 in the file, and the last letter is written \x65 because a plain e would
    // be taken as another digit of the escape \x9F. The two times are plain hexadecimal numbers of
    // 48 bits.
    const std::string text = WithOptional(
        "1=0x2000\n2=0x2001\n3=0x2002\n",
        "[2000]\nDataType=0x000B\nAccessType=rw\nDefaultValue=Gr\xC3\xBC\xC3\x9F\x65\n"
        "[2001]\nDataType=0x000C\nAccessType=rw\nPDOMapping=1\nDefaultValue=0x2A3B05265C00\n"
        "[2002]\nDataType=0x000D\nAccessType=ro\nDefaultValue=0x000100000010\n");
    const Built built = Build(text, true);
    ASSERT_TRUE(built.served) << EdsErrorText(built.error);
    EXPECT_TRUE(built.deviations.empty());
    // UTF-16 with the low byte first: the two-byte sequence C3 BC is U+00FC and becomes FC 00, so
    // 7 bytes in the file make 10 in the object.
    const Bytes unicode{'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0};
    // The number 0x2A3B05265C00 with its lowest byte first; the difference 0x000100000010 likewise
    // becomes 10 00 00 00 01 00.
    const Bytes timeOfDay{0x00, 0x5C, 0x26, 0x05, 0x3B, 0x2A};
    EXPECT_EQ(ValueOf(built.dictionary, 0x2000, 0), unicode);
    EXPECT_EQ(ValueOf(built.dictionary, 0x2001, 0), timeOfDay);
    EXPECT_EQ(ValueOf(built.dictionary, 0x2002, 0), (Bytes{0x10, 0, 0, 0, 0x01, 0}));

    // Served by SDO as their bytes: a segmented upload of six bytes.
    ObjectDictionary dictionary = built.dictionary;
    // Holds the transfer between the requests, so the segments of one upload have to go to the
    // same server as the request that started it.
    SdoServer server;
    // Plays an SDO client: asks for sub-index 0 of the object, reads the size from the first
    // answer and then fetches segments until all bytes are there.
    const auto upload = [&](std::uint16_t index) {
        // 0x40 starts an upload; the index follows with its low byte first, then sub-index 0. For
        // 2001h the frame begins 40 01 20 00.
        SdoFrameData request{0x40, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), 0};
        SdoReply reply = HandleSdoRequest(server, dictionary, NmtState::PreOperational, request, 0);
        Bytes data;
        // EXPECT instead of ASSERT, since the lambda returns a value and a fatal assertion can
        // only return void.
        EXPECT_EQ(reply.count, 1);
        EXPECT_EQ(reply.frames[0][0], 0x41); // segmented, size indicated
        // Bytes 4 to 7 of the answer carry the size, 10 for the string and 6 for the time.
        const std::uint32_t size = ReadLe32(&reply.frames[0][4]);
        // The toggle bit flips with each segment, so the requests go 0x60, 0x70, 0x60 and so on;
        // each upload starts again at 0.
        for (std::uint8_t toggle = 0; data.size() < size; toggle ^= 0x10) {
            reply = HandleSdoRequest(server, dictionary, NmtState::PreOperational, SdoFrameData{std::uint8_t(0x60 | toggle)}, 0);
            EXPECT_EQ(reply.count, 1);
            // Bits 1 to 3 tell how many of the 7 data bytes are unused; the shift binds before the
            // &. Ten bytes come as 7 and 3, the second segment with 4 unused; six bytes come as
            // one segment with 1 unused.
            const std::size_t count = 7 - (reply.frames[0][0] >> 1 & 7);
            data.insert(data.end(), reply.frames[0].begin() + 1, reply.frames[0].begin() + 1 + static_cast<std::ptrdiff_t>(count));
            // Bit 0 marks the last segment. If the server ends before the indicated size, the loop
            // stops here and the comparison below shows the missing bytes.
            if ((reply.frames[0][0] & 1) != 0) {
                break;
            }
        }
        return data;
    };
    EXPECT_EQ(upload(0x2000), unicode);
    EXPECT_EQ(upload(0x2001), timeOfDay);
    // Written as six bytes, no more and no fewer; no limits.
    EXPECT_EQ(dictionary.Write(0x2001, 0, Bytes{1, 2, 3, 4, 5, 6}), 0u);
    // A length that does not fit is refused on either side, each with its own abort code, instead
    // of being padded or cut.
    EXPECT_EQ(dictionary.Write(0x2001, 0, Bytes{1, 2, 3, 4}), kAbortLengthTooLow);
    EXPECT_EQ(dictionary.Write(0x2001, 0, Bytes{1, 2, 3, 4, 5, 6, 7}), kAbortLengthTooHigh);
    // A 48-bit object maps into a PDO like any other.
    EXPECT_TRUE(dictionary.Find(0x2001, 0)->pdoMappable);
}

// Guards against false warnings: a new check that finds something in these files fails here, in
// the default reading as well as the strict one.
TEST(DescriptionCheck, TheValidFilesStartAsTheyAreWithoutAWarning)
{
    for (const char* file : {KOVRANE_SAMPLES_DIR "/digital-io.eds", KOVRANE_SAMPLES_DIR "/sensor.eds",
                             KOVRANE_TEST_EDS_DIR "/reader_device.eds"}) {
        // Adds the path to the failure messages, which would otherwise not tell which of the files
        // failed.
        SCOPED_TRACE(file);
        for (const bool strict : {false, true}) {
            const CheckedFile checked = CheckDescriptionFile(file, EdsReading{strict}, kNode);
            EXPECT_TRUE(checked.served);
            EXPECT_TRUE(checked.findings.empty()) << CheckReportText(checked);
            // Without findings the summary ends differently, saying that the device is served as
            // the file describes it.
            EXPECT_NE(CheckReportText(checked).find(": 0 warnings, 0 errors: the node serves the device as the file "
                                                    "describes it"),
                      std::string::npos);
        }
    }
}

TEST(DescriptionCheck, ARefusedFileIsAnErrorWithItsPlaceAndTheNulBytesWrittenOut)
{
    using namespace std::string_literals;
    // The suffix s keeps the text after the zero byte; as a plain C string the literal would end
    // at "DefaultValue=1", which is a valid number, and nothing would be refused.
    const std::string text = WithOptional("1=0x2000\n", "[2000]\nDataType=0x0006\nAccessType=rw\nDefaultValue=1\0two\n"s);
    const CheckedFile checked = CheckDescriptionText("nul.eds", text, {}, kNode);
    EXPECT_FALSE(checked.served);
    ASSERT_EQ(checked.findings.size(), 1u);
    EXPECT_EQ(checked.findings[0].severity, FindingSeverity::Error);
    // A refusal that is no known deviation has the kind None, and the default reading gives it
    // too: there is no sound reading of such a value to fall back on.
    EXPECT_EQ(checked.findings[0].kind, EdsDeviationKind::None);
    // Compared as a whole, so that an extra line would show. LineOf gives the last
    // "DefaultValue=1", the one in [2000], not the one in [1018sub0].
    EXPECT_EQ(CheckReportText(checked),
              "nul.eds: error: line " + std::to_string(LineOf(text, "DefaultValue=1")) +
                  ", section [2000]: DefaultValue '1\\0two' is not a number\n"
                  "  the node takes: nothing: no device starts from the file\n"
                  "nul.eds: 0 warnings, 1 error: the node refuses the file\n");
    EXPECT_NE(CheckReportJson(std::span(&checked, 1)).find("\"found\": \"DefaultValue '1\\u0000two' is not a number\""),
              std::string::npos);

    // JSON stays valid UTF-8: UTF-8 text as it is, a Latin-1 byte as its character.
    const std::string latin = WithOptional("1=0x2000\n", "[2000]\nDataType=0x0006\nAccessType=rw\nDefaultValue=5\xB0 \xC2\xB0\n");
    EXPECT_NE(CheckReportJson(std::vector{CheckDescriptionText("latin.eds", latin, {}, kNode)})
                  .find("DefaultValue '5\\u00b0 \xC2\xB0' is not a number"),
              std::string::npos);

    // A file that cannot be read is reported as a finding like any other refusal, so one bad path
    // does not keep the other files from being checked.
    const CheckedFile missing = CheckDescriptionFile(KOVRANE_TEST_EDS_DIR "/no such file.eds", {}, kNode);
    EXPECT_FALSE(missing.served);
    ASSERT_EQ(missing.findings.size(), 1u);
    EXPECT_NE(missing.findings[0].found.find("cannot read the file"), std::string::npos);
    const std::vector<CheckedFile> both{CheckDescriptionText("ok.eds", kBase, {}, kNode), missing};
    // One refused file is enough for exit status 1, even behind a file that is served; the first
    // file by itself gives 0.
    EXPECT_EQ(CheckExitStatus(both), 1);
    EXPECT_EQ(CheckExitStatus(std::span(both).first(1)), 0);
}

} // namespace
