// The EDS/DCF reader: a description's sections and keys read into the objects
// of a dictionary, the others passed over.
#include "canopen/eds_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace {

// 4 MiB, or 4194304 bytes. ReadEdsFile checks it after each chunk of 4096 bytes, so an oversized
// file is given up at most one chunk past the limit instead of being read whole; ParseEds itself
// sets no limit on its text.
constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

struct Key {
    std::string value;
    unsigned line = 0;
    std::string key; // its name as written
};

// Names are compared without regard to case, so [DeviceInfo] and [DEVICEINFO] are one section.
// Both maps hold their elements in nodes, so pointers to a Section or a Key stay valid while
// SplitSections adds more and for as long as the Sections live.
struct Section {
    std::string name; // as written
    unsigned line = 0;
    std::map<std::string, Key> keys; // by upper-case name
};

using Sections = std::map<std::string, Section>; // by upper-case name

// std::toupper is undefined for negative values other than EOF, so a char goes through unsigned
// char first; a byte such as 0xE9 would be negative where char is signed.
std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// Four upper-case digits without a prefix, the form of an object's section name in Sections: 0x1A0
// gives "01A0".
std::string Hex4(std::uint16_t index)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(index));
    return text.data();
}

// Returns false so that a caller can fill the error and give up in one statement. It leaves
// error.kind alone: ParseSections tells a plain fault (None) from a deviation refused in the
// strict reading by that field.
bool Fail(EdsError& error, unsigned line, std::string_view section, std::string message)
{
    error.line = line;
    error.section = std::string(section);
    error.message = std::move(message);
    return false;
}

// One reading of a description: where its deviations go, and whether they
// are refused.
class Reading {
public:
    Reading(EdsDescription& description, EdsError& fault, bool strict)
        : error(fault), description_(description), strict_(strict)
    {
    }

    // Takes a deviation in its sound reading; in the strict reading refuses
    // it instead (false, with the error filled).
    bool Deviate(EdsDeviationKind kind, unsigned line, std::string_view section, std::string found,
                 std::string takes)
    {
        // The kind goes into the error here, which marks it as the refusal of a deviation. Callers
        // apply the replacement value after true comes back, so a refused deviation changes
        // nothing in the entry.
        if (strict_) {
            error = {line, std::string(section), found + " (refused in the strict reading)", kind};
            return false;
        }
        description_.deviations.push_back({kind, line, std::string(section), std::move(found), std::move(takes)});
        return true;
    }

    EdsError& error;

private:
    EdsDescription& description_;
    bool strict_;
};

std::string Plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The text as sections of keys; faults of the format stop it.
bool SplitSections(std::string_view text, Sections& sections, Reading& reading)
{
    EdsError& error = reading.error;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Without this step the three bytes would belong to the first line, and a header there would
    // no longer begin with '['.
    if (text.starts_with(kByteOrderMark)) {
        if (!reading.Deviate(EdsDeviationKind::ByteOrderMark, 1, {}, "the file starts with a UTF-8 byte-order mark",
                             "the text after it")) {
            return false;
        }
        text.remove_prefix(kByteOrderMark.size());
    }
    // The section that keys go into; null until the first header, which is how a key before it is
    // recognised.
    Section* current = nullptr;
    unsigned line = 0;
    // Lone CRs are reported once a file, at the first one: a file written so throughout would
    // otherwise give a deviation per line. Later ones still end their line.
    bool carriageReturnTaken = false;
    while (!text.empty()) {
        ++line;
        const std::string_view where = current != nullptr ? std::string_view(current->name) : std::string_view{};
        // A line ends with LF, CR LF, or a CR alone.
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view raw = text.substr(0, end);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && text[end] == '\r') {
            // CR LF is consumed as one line end. For "a\r\nb" end is 1 and next moves from 2 to 3;
            // left at 2, the LF would count as a further, empty line and shift the line numbers of
            // later messages.
            if (next < text.size() && text[next] == '\n') {
                ++next;
            } else if (!carriageReturnTaken) {
                carriageReturnTaken = true;
                if (!reading.Deviate(EdsDeviationKind::CarriageReturnLines, line, where,
                                     "line " + std::to_string(line) + " ends with a CR alone",
                                     "a CR alone as the end of a line")) {
                    return false;
                }
            }
        }
        text.remove_prefix(next);
        const std::string_view content = TrimBlanks(raw);
        // A comment takes a whole line; a semicolon further on stays part of the value.
        if (content.empty() || content.front() == ';') {
            continue;
        }
        if (content.front() == '[') {
            if (content.back() != ']' || content.size() < 3) {
                return Fail(error, line, where, "a section header is written [NAME]: '" + std::string(content) + "'");
            }
            const std::string_view name = TrimBlanks(content.substr(1, content.size() - 2));
            // try_emplace leaves an existing section untouched, so at still shows the first one
            // and its line for the message. A repeated section is a fault in the lenient reading
            // too.
            const auto [at, added] = sections.try_emplace(Upper(name), Section{std::string(name), line, {}});
            if (!added) {
                return Fail(error, line, name,
                            "the section is given twice (first at line " + std::to_string(at->second.line) + ")");
            }
            current = &at->second;
            continue;
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos || TrimBlanks(content.substr(0, equals)).empty()) {
            return Fail(error, line, where,
                        "not a section, a key=value line or a comment: '" + std::string(content) + "'");
        }
        const std::string_view key = TrimBlanks(content.substr(0, equals));
        if (current == nullptr) {
            return Fail(error, line, where, "the key " + std::string(key) + " comes before the first section");
        }
        const auto [at, added] =
            current->keys.try_emplace(Upper(key), Key{std::string(TrimBlanks(content.substr(equals + 1))), line,
                                                      std::string(key)});
        if (!added) {
            return Fail(error, line, where,
                        "the key " + std::string(key) + " is given twice (first at line " +
                            std::to_string(at->second.line) + ")");
        }
    }
    return true;
}

// Null when the key is missing; a key that is present but empty gives a Key with an empty value.
// Callers rely on the difference, for example to report an empty VendorNumber but pass over a
// missing one.
const Key* FindKey(const Section& section, std::string_view key)
{
    const auto at = section.keys.find(Upper(key));
    return at != section.keys.end() ? &at->second : nullptr;
}

const Section* FindSection(const Sections& sections, std::string_view name)
{
    const auto at = sections.find(Upper(name));
    return at != sections.end() ? &at->second : nullptr;
}

// A number key of the section; absent keys leave value as it is.
bool NumberKey(const Section& section, std::string_view key, std::uint64_t maximum, std::uint64_t& value,
               EdsError& error)
{
    const Key* found = FindKey(section, key);
    if (found == nullptr) {
        return true;
    }
    std::uint64_t number = 0;
    // value is written only after both tests pass, so the caller's preset stands for a missing key
    // and after a fault. ReadObject presets CompactSubObj with 0 that way.
    if (!ParseEdsNumber(found->value, number) || number > maximum) {
        return Fail(error, found->line, section.name,
                    std::string(key) + " '" + found->value + "' is not a number of 0 to " + std::to_string(maximum));
    }
    value = number;
    return true;
}

// The informative numbers of [DeviceInfo]: one that is empty or no number is 0.
bool ReadDeviceInfo(const Section& section, DeviceInfo& info, Reading& reading)
{
    if (const Key* key = FindKey(section, "VendorName")) {
        info.vendorName = key->value;
    }
    if (const Key* key = FindKey(section, "ProductName")) {
        info.productName = key->value;
    }
    for (const auto& [name, number] : {std::pair{"VendorNumber", &info.vendorNumber},
                                       std::pair{"ProductNumber", &info.productNumber},
                                       std::pair{"RevisionNumber", &info.revisionNumber}}) {
        const Key* key = FindKey(section, name);
        if (key == nullptr) {
            continue;
        }
        std::uint64_t value = 0;
        if (!ParseEdsNumber(key->value, value) || value > 0xFFFFFFFF) {
            const std::string found = key->value.empty() ? std::string(name) + " is empty"
                                                         : std::string(name) + " '" + key->value +
                                                               "' is not a number of 0 to 4294967295";
            if (!reading.Deviate(EdsDeviationKind::InformativeEntry, key->line, section.name, found,
                                 std::string(name) + " 0 (the entry is informative only)")) {
                return false;
            }
            // A number beyond 32 bits parses and leaves its value here: without the reset,
            // 0x100000005 would be stored as 5 by the cast below.
            value = 0;
        }
        *number = static_cast<std::uint32_t>(value);
    }
    return true;
}

bool ReadDummyUsage(const Section& section, std::uint8_t& usage, EdsError& error)
{
    // The keys Dummy0001 to Dummy0007 hold 0 or 1, and type n sets bit n of usage: Dummy0002=1 and
    // Dummy0005=1 give 0x04 | 0x20 = 0x24. A missing key counts as 0.
    for (std::uint16_t type = 1; type <= 7; ++type) {
        std::uint64_t used = 0;
        if (!NumberKey(section, "Dummy" + Hex4(type), 1, used, error)) {
            return false;
        }
        if (used != 0) {
            usage = static_cast<std::uint8_t>(usage | 1u << type);
        }
    }
    return true;
}

struct Listed {
    std::uint16_t index;
    unsigned line;
    std::string list;
};

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The indexes of one of the lists of objects: its entries 1, 2, ... as the
// file gives them, whatever SupportedObjects says.
bool ReadList(const Section& section, std::vector<Listed>& listed, Reading& reading)
{
    EdsError& error = reading.error;
    // section.keys is ordered as text, which puts 10 before 2. This map puts the entries in the
    // order of their numbers, so the lower entry counts as the first when an index is listed
    // twice.
    std::map<std::uint64_t, const Key*> entries; // by their number
    for (const auto& [name, key] : section.keys) {
        // The length test comes before std::stoul, which throws when a number is out of range;
        // five digits fit. SupportedObjects fails the digit test, and an entry 0 is not counted.
        if (AllDigits(name) && name.size() <= 5 && std::stoul(name) != 0) {
            entries.emplace(std::stoul(name), &key);
        }
    }
    const Key* supported = FindKey(section, "SupportedObjects");
    std::uint64_t count = 0;
    const bool counted = supported != nullptr && ParseEdsNumber(supported->value, count);
    // count is meaningful only when counted is true. A key that is missing, one that is no number
    // and a wrong total are one deviation, and the entries found decide in the three cases.
    if (!counted || count != entries.size()) {
        const std::string found =
            supported == nullptr ? "the key SupportedObjects is missing"
            : !counted           ? "SupportedObjects '" + supported->value + "' is not a number"
                                 : "SupportedObjects is " + supported->value + ", but the list has " +
                             Plural(entries.size(), "entry", "entries");
        if (!reading.Deviate(EdsDeviationKind::ObjectCount, supported != nullptr ? supported->line : section.line,
                             section.name, found,
                             "the " + Plural(entries.size(), "entry", "entries") + " listed")) {
            return false;
        }
    }
    for (const auto& [n, entry] : entries) {
        std::uint64_t index = 0;
        if (!ParseEdsNumber(entry->value, index) || index == 0 || index > 0xFFFF) {
            return Fail(error, entry->line, section.name, "'" + entry->value + "' is not an object index");
        }
        const std::string name = Hex4(static_cast<std::uint16_t>(index));
        // listed is shared by the lists read so far, so this also finds an index that stands in
        // both [MandatoryObjects] and [OptionalObjects]. Kept twice, the object would be read
        // twice and BuildObjectDictionary would refuse its second entry.
        const auto earlier =
            std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.index == index; });
        if (earlier != listed.end()) {
            if (!reading.Deviate(EdsDeviationKind::ListedTwice, entry->line, section.name,
                                 "the index " + name + "h is listed again (first at line " +
                                     std::to_string(earlier->line) + " in [" + earlier->list + "])",
                                 "the object " + name + "h once")) {
                return false;
            }
            continue;
        }
        listed.push_back({static_cast<std::uint16_t>(index), entry->line, section.name});
    }
    return true;
}

// Folds the object codes into the three shapes that ReadObject distinguishes: a single value, an
// array or a record. A code not named here is nullopt, which ReadObject reports as a fault.
std::optional<ObjectType> ObjectTypeOf(std::uint64_t code)
{
    switch (code) {
    case 0x2: // DOMAIN: a variable of data type DOMAIN
    case 0x5: // DEFTYPE: a data type definition, read as its size
    case 0x7:
        return ObjectType::Var;
    case 0x8:
        return ObjectType::Array;
    case 0x6: // DEFSTRUCT: the structure of a record type, described as a record
    case 0x9:
        return ObjectType::Record;
    default:
        return std::nullopt;
    }
}

std::optional<AccessType> AccessTypeOf(std::string_view text)
{
    constexpr std::array<std::pair<std::string_view, AccessType>, 6> kNames{{
        {"RO", AccessType::ReadOnly},
        {"WO", AccessType::WriteOnly},
        {"RW", AccessType::ReadWrite},
        {"RWR", AccessType::ReadWriteRead},
        {"RWW", AccessType::ReadWriteWrite},
        {"CONST", AccessType::Constant},
    }};
    const std::string upper = Upper(text);
    for (const auto& [name, access] : kNames) {
        if (upper == name) {
            return access;
        }
    }
    return std::nullopt;
}

// The sign of a value text of a numeric type (-1, 0, 1), for the smallest
// node-id; nullopt when it is no value of the type.
std::optional<int> SignOf(const std::string& text, DataType type)
{
    std::array<std::uint8_t, 8> bytes{};
    std::uint32_t size = 0;
    std::string reason;
    if (!ParseEdsValue(text, type, 1, bytes, size, reason)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    if (type == DataType::Real32 || type == DataType::Real64) {
        const double real = type == DataType::Real32 ? std::bit_cast<float>(static_cast<std::uint32_t>(value))
                                                     : std::bit_cast<double>(value);
        return real < 0 ? -1 : (real > 0 ? 1 : 0);
    }
    // The value is not sign-extended, so the sign is the top bit of its own size: an INTEGER16 of
    // -2 is 0xFFFE, and bit 15 makes it negative. The size test keeps the shift count from
    // wrapping below 0.
    if (IsSigned(type) && size != 0 && (value >> (8 * size - 1) & 1) != 0) {
        return -1;
    }
    return value != 0 ? 1 : 0;
}

// A limit of a signed integer type written in hexadecimal, as the number it
// is (magnitude) and as the value its bit pattern makes (value); false for
// any other text.
bool HexLimitOf(const std::string& text, DataType type, std::uint64_t& magnitude, std::int64_t& value)
{
    const std::string_view number = TrimBlanks(text);
    if (!(number.starts_with("0x") || number.starts_with("0X")) || !ParseEdsNumber(number, magnitude)) {
        return false;
    }
    std::array<std::uint8_t, 8> bytes{};
    std::uint32_t size = 0;
    std::string reason;
    // A size of 0 would make the shift below 64, which is undefined for a 64-bit value.
    if (!ParseEdsValue(number, type, 1, bytes, size, reason) || size == 0) {
        return false;
    }
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    // Moves the sign bit up to bit 63 and back down with an arithmetic shift, which fills in
    // copies of it. 0xFF of an INTEGER8 has unused 56 and becomes -1, while magnitude stays 255;
    // 0x7F becomes 127.
    const unsigned unused = 64 - 8 * size;
    value = static_cast<std::int64_t>(bits << unused) >> unused;
    return true;
}

// The forms that generators give values, taken as the values they mean: a
// compiler's suffix on a number, a limit beyond the data type, a signed
// type's limits written as the unsigned range of its bytes, no default
// where 0 lies outside the limits, a DOMAIN of an odd number of digits.
bool TakeValueForms(const Section& section, std::string_view defaultKey, EdsEntry& entry, Reading& reading)
{
    // The steps build on one another: suffixes go first so that the later steps can parse the
    // numbers, limits are clamped next, and a default is derived after that from limits in their
    // final form. Types for which DataTypeSize is 0 keep their text here.
    if (DataTypeSize(entry.dataType) != 0) {
        for (const auto& [text, line, key] : {std::tuple{&entry.defaultValue, entry.defaultLine, defaultKey},
                                              std::tuple{&entry.lowLimit, entry.lowLimitLine, std::string_view("LowLimit")},
                                              std::tuple{&entry.highLimit, entry.highLimitLine, std::string_view("HighLimit")}}) {
            const std::size_t suffix = CompilerSuffixLength(*text);
            if (suffix == 0) {
                continue;
            }
            // "100UL" has a suffix of 2 characters: the number is "100", and the part cut off is
            // quoted as "UL". The text pointer leads back into entry, so the assignment below
            // replaces the value there.
            const std::string number(TrimBlanks(*text).substr(0, TrimBlanks(*text).size() - suffix));
            if (!reading.Deviate(EdsDeviationKind::CompilerSuffix, line, section.name,
                                 std::string(key) + " '" + *text + "' carries a compiler's suffix '" +
                                     std::string(TrimBlanks(*text).substr(number.size())) + "'",
                                 "the number " + number)) {
                return false;
            }
            *text = number;
        }
    }
    if (IsNumeric(entry.dataType)) {
        for (const auto& [text, line, key] : {std::tuple{&entry.lowLimit, entry.lowLimitLine, "LowLimit"},
                                              std::tuple{&entry.highLimit, entry.highLimitLine, "HighLimit"}}) {
            std::string clamped;
            if (!text->empty() && ClampToType(*text, entry.dataType, clamped)) {
                // clamped is a bound of the type, so its look tells which one: with a minus sign
                // or as 0 it is the lowest value, else the highest. A limit of 300 on an UNSIGNED8
                // becomes 255 and is called the highest.
                if (!reading.Deviate(EdsDeviationKind::LimitBeyondType, line, section.name,
                                     std::string(key) + " " + *text + " does not fit " + DataTypeName(entry.dataType),
                                     clamped + ", the " + (clamped.front() == '-' || clamped == "0" ? "lowest" : "highest") +
                                         " value of " + DataTypeName(entry.dataType))) {
                    return false;
                }
                *text = clamped;
            }
        }
        // 0x00 to 0xFF for an INTEGER8: as bit patterns 0 to -1, which holds no value. The file meant the
        // unsigned range of the bytes; the type's whole range holds every value that range names.
        std::uint64_t lowMagnitude = 0;
        std::uint64_t highMagnitude = 0;
        std::int64_t lowValue = 0;
        std::int64_t highValue = 0;
        // Needs both limits in hexadecimal, reversed as bit patterns and in order as plain
        // numbers. 0x80 to 0x7F of an INTEGER8 means -128 to 127 and is left alone, and so is 0x20
        // to 0x10, which is reversed either way. 0x00 to 0xFF gives 0 above -1 with 0 <= 255 and
        // is taken.
        if (IsSigned(entry.dataType) && HexLimitOf(entry.lowLimit, entry.dataType, lowMagnitude, lowValue) &&
            HexLimitOf(entry.highLimit, entry.dataType, highMagnitude, highValue) && lowValue > highValue &&
            lowMagnitude <= highMagnitude) {
            const std::string typeName = DataTypeName(entry.dataType);
            const int bits = static_cast<int>(8 * DataTypeSize(entry.dataType));
            const std::string whole = "-" + std::to_string(std::uint64_t{1} << (bits - 1)) + " to " +
                                      std::to_string((std::uint64_t{1} << (bits - 1)) - 1);
            if (!reading.Deviate(EdsDeviationKind::UnsignedHexLimits, entry.highLimitLine, section.name,
                                 "LowLimit " + entry.lowLimit + " and HighLimit " + entry.highLimit + " of an " +
                                     typeName + " are the bit patterns of " + std::to_string(lowValue) + " and " +
                                     std::to_string(highValue) + ": no value lies between them",
                                 "no limits: the whole range of " + typeName + " (" + whole +
                                     "), which holds every value from " + entry.lowLimit + " to " + entry.highLimit)) {
                return false;
            }
            // An empty text means no limit to the steps that follow and to BuildObjectDictionary.
            // Both go, since one left alone would still be read as its bit pattern: HighLimit 0xFF
            // as -1 would shut out the default 0.
            entry.lowLimit.clear();
            entry.highLimit.clear();
        }
        // A missing default counts as 0, so one is supplied only where 0 breaks a limit. LowLimit
        // 5 and HighLimit 10 give 5, LowLimit -10 and HighLimit -3 give -3, and limits around 0
        // change nothing. A limit that SignOf cannot read is left for BuildObjectDictionary, which
        // parses it again.
        if (TrimBlanks(entry.defaultValue).empty() && (!entry.lowLimit.empty() || !entry.highLimit.empty())) {
            const std::optional<int> low = entry.lowLimit.empty() ? std::nullopt : SignOf(entry.lowLimit, entry.dataType);
            const std::optional<int> high = entry.highLimit.empty() ? std::nullopt : SignOf(entry.highLimit, entry.dataType);
            const bool belowLow = low && *low > 0;
            const bool aboveHigh = !belowLow && high && *high < 0;
            if (belowLow || aboveHigh) {
                const std::string& limit = belowLow ? entry.lowLimit : entry.highLimit;
                const char* key = belowLow ? "LowLimit" : "HighLimit";
                const std::string found = (entry.defaultLine == 0 ? "no " + std::string(defaultKey)
                                                                  : std::string(defaultKey) + " is empty") +
                                          ", and 0 lies " + (belowLow ? "below " : "above ") + key + " " + limit;
                if (!reading.Deviate(EdsDeviationKind::MissingDefault, entry.defaultLine != 0 ? entry.defaultLine : section.line,
                                     section.name, found, limit + " (0 brought into the limits)")) {
                    return false;
                }
                // The limit is copied as text, so one that depends on the node-id is worked out
                // for the real node later. The line moves with it, so that a later message points
                // at the text that supplied the value.
                entry.defaultValue = limit;
                entry.defaultLine = belowLow ? entry.lowLimitLine : entry.highLimitLine;
            }
        }
    }
    if (entry.dataType == DataType::Domain) {
        const std::string_view value = TrimBlanks(entry.defaultValue);
        std::size_t digits = 0;
        // digits is counted as a side effect of the test. all_of stops at the first other
        // character, which leaves the count short, so digits is used only together with allHex. An
        // empty value has 0 digits and passes unchanged.
        const bool allHex = std::all_of(value.begin(), value.end(), [&](char c) {
            const bool hex = std::isxdigit(static_cast<unsigned char>(c)) != 0;
            digits += hex ? 1 : 0;
            return hex || c == ' ';
        });
        if (allHex && digits % 2 == 1) {
            // "ABC" becomes "0ABC", the bytes 0A and BC.
            const std::string taken = "0" + std::string(value);
            if (!reading.Deviate(EdsDeviationKind::OddDomainDigits, entry.defaultLine, section.name,
                                 "the DOMAIN's value '" + std::string(value) + "' has " + std::to_string(digits) +
                                     " hexadecimal digits",
                                 taken + ": a 0 nibble before the first digit")) {
                return false;
            }
            entry.defaultValue = taken;
        }
    }
    return true;
}

// The keys that describe a value (a VAR, a sub-object, or the entries of a
// compact ARRAY) into entry.
bool ReadValueKeys(const Section& section, EdsEntry& entry, Reading& reading)
{
    EdsError& error = reading.error;
    // DataType and AccessType have no substitute: without them, or with an unknown value, the
    // entry is a fault in both readings.
    const Key* dataType = FindKey(section, "DataType");
    if (dataType == nullptr) {
        return Fail(error, section.line, section.name, "the key DataType is missing");
    }
    std::uint64_t type = 0;
    if (!ParseEdsNumber(dataType->value, type) || type > 0xFFFF || !IsKnownDataType(static_cast<std::uint16_t>(type))) {
        return Fail(error, dataType->line, section.name,
                    "DataType '" + dataType->value + "' is not a supported data type");
    }
    entry.dataType = static_cast<DataType>(type);

    const Key* access = FindKey(section, "AccessType");
    if (access == nullptr) {
        return Fail(error, section.line, section.name, "the key AccessType is missing");
    }
    const std::optional<AccessType> accessType = AccessTypeOf(access->value);
    if (!accessType) {
        return Fail(error, access->line, section.name,
                    "AccessType '" + access->value + "' is not ro, wo, rw, rwr, rww or const");
    }
    entry.access = *accessType;

    std::uint64_t mapping = 0;
    if (const Key* key = FindKey(section, "PDOMapping")) {
        if (!ParseEdsNumber(key->value, mapping) || mapping > 1) {
            return Fail(error, key->line, section.name, "PDOMapping '" + key->value + "' is not 0 or 1");
        }
    }
    entry.pdoMapping = mapping != 0;

    // A DCF's ParameterValue is the value the device was configured with: it takes the place of the default.
    // One left empty beside a DefaultValue configures nothing: the default stands.
    const Key* parameterValue = FindKey(section, "ParameterValue");
    const Key* defaultValue = FindKey(section, "DefaultValue");
    // ParameterValue wins when it is there. An empty one gives way to a DefaultValue key, and the
    // deviation is reported only if that default has text: with both empty nothing is lost by the
    // switch. An empty ParameterValue without a DefaultValue stays, as an empty value.
    const Key* value = parameterValue != nullptr ? parameterValue : defaultValue;
    if (parameterValue != nullptr && TrimBlanks(parameterValue->value).empty() && defaultValue != nullptr) {
        if (!TrimBlanks(defaultValue->value).empty() &&
            !reading.Deviate(EdsDeviationKind::EmptyParameterValue, parameterValue->line, section.name,
                             "ParameterValue is empty, beside DefaultValue " + defaultValue->value,
                             "the DefaultValue " + defaultValue->value)) {
            return false;
        }
        value = defaultValue;
    }
    if (value != nullptr) {
        // defaultLine doubles as the sign that a key was there: 0 means none, which TakeValueForms
        // words as "no DefaultValue" instead of "DefaultValue is empty".
        entry.defaultValue = value->value;
        entry.defaultLine = value->line;
    }
    if (const Key* key = FindKey(section, "LowLimit"); key != nullptr && !key->value.empty()) {
        entry.lowLimit = key->value;
        entry.lowLimitLine = key->line;
    }
    if (const Key* key = FindKey(section, "HighLimit"); key != nullptr && !key->value.empty()) {
        entry.highLimit = key->value;
        entry.highLimitLine = key->line;
    }
    // The key goes along as the file spells it, so messages name ParameterValue or DefaultValue
    // according to where the value came from.
    return TakeValueForms(section, value != nullptr ? value->key : std::string_view("DefaultValue"), entry, reading);
}

std::string NameOf(const Section& section)
{
    const Key* key = FindKey(section, "ParameterName");
    return key != nullptr ? key->value : std::string();
}

// The sub-objects [XXXXsubY] of the object, by sub-index.
bool FindSubSections(const Sections& sections, std::uint16_t index,
                     std::map<std::uint8_t, const Section*>& subs, EdsError& error)
{
    // Section names are sorted in upper case, so the sub-objects of 1018h lie together from
    // "1018SUB" on; the loop starts there and stops at the first name without the prefix.
    const std::string prefix = Hex4(index) + "SUB";
    for (auto at = sections.lower_bound(prefix); at != sections.end() && at->first.starts_with(prefix); ++at) {
        std::uint64_t sub = 0;
        // The sub-index is hexadecimal: [1A00subA] is sub-index 10. 0xFF is refused along with
        // text that is no number.
        const std::string digits = "0x" + at->first.substr(prefix.size());
        if (!ParseEdsNumber(digits, sub) || sub > 0xFE) {
            return Fail(error, at->second.line, at->second.name, "'" + at->second.name + "' is not [XXXXsubY] with Y of 0 to FE");
        }
        // Keyed by number, subs comes out in numeric order, where the section names would put
        // sub10 before sub2. It also brings together two spellings of one sub-index, such as sub1
        // and sub01, which are refused.
        const auto [earlier, added] = subs.try_emplace(static_cast<std::uint8_t>(sub), &at->second);
        if (!added) {
            return Fail(error, at->second.line, at->second.name,
                        "sub-index " + std::to_string(sub) + " is described twice (first at line " +
                            std::to_string(earlier->second->line) + ")");
        }
    }
    return true;
}

// An ARRAY written with CompactSubObj: its entries take their description
// from the object, their names from [XXXXName] and their values from [XXXXValue].
bool ReadCompactArray(const Sections& sections, const Section& section, std::uint16_t index, std::uint64_t count,
                      ObjectType objectType, EdsDescription& description, Reading& reading)
{
    EdsEntry first;
    first.index = index;
    first.line = section.line;
    first.section = section.name;
    first.objectType = objectType;
    first.name = "Highest sub-index supported";
    first.dataType = DataType::Unsigned8;
    first.access = AccessType::ReadOnly;
    first.defaultValue = std::to_string(count);
    first.defaultLine = section.line;
    description.entries.push_back(first);

    // The shared description is read once and copied for each sub-index, so a deviation in it is
    // reported once instead of count times.
    EdsEntry each;
    each.index = index;
    each.line = section.line;
    each.section = section.name;
    each.objectType = objectType;
    if (!ReadValueKeys(section, each, reading)) {
        return false;
    }
    const Section* names = FindSection(sections, Hex4(index) + "Name");
    const Section* values = FindSection(sections, Hex4(index) + "Value");
    // count is at most 0xFE from NumberKey, so the cast to 8 bits loses nothing. Names and values
    // are looked up by the decimal sub-index; an entry without one keeps the shared default value
    // and a name such as "Sub-index 3", or the object's name with the number.
    for (std::uint64_t sub = 1; sub <= count; ++sub) {
        EdsEntry entry = each;
        entry.subIndex = static_cast<std::uint8_t>(sub);
        entry.name = (NameOf(section).empty() ? std::string("Sub-index") : NameOf(section)) + " " + std::to_string(sub);
        if (names != nullptr) {
            if (const Key* name = FindKey(*names, std::to_string(sub))) {
                entry.name = name->value;
            }
        }
        if (values != nullptr) {
            if (const Key* value = FindKey(*values, std::to_string(sub))) {
                entry.defaultValue = value->value;
                entry.defaultLine = value->line;
            }
        }
        description.entries.push_back(entry);
    }
    return true;
}

// The object of the section, its sub-objects with it; a listed object
// without its section is passed over.
bool ReadObject(const Sections& sections, const Listed& listed, EdsDescription& description, Reading& reading)
{
    EdsError& error = reading.error;
    const std::string name = Hex4(listed.index);
    const Section* section = FindSection(sections, name);
    if (section == nullptr) {
        return reading.Deviate(EdsDeviationKind::ListedNotDescribed, listed.line, listed.list,
                               "the object " + name + "h is listed, but its section [" + name + "] is missing",
                               "no object " + name + "h");
    }
    // An object without ObjectType is read as a VAR. The optional is dereferenced below only after
    // the code has passed the test or kept this value.
    std::uint64_t code = 0x7;
    if (const Key* key = FindKey(*section, "ObjectType")) {
        if (!ParseEdsNumber(key->value, code) || !ObjectTypeOf(code)) {
            return Fail(error, key->line, section->name,
                        "ObjectType '" + key->value +
                            "' is not VAR (0x7), ARRAY (0x8), RECORD (0x9), DOMAIN (0x2), DEFTYPE (0x5) or "
                            "DEFSTRUCT (0x6)");
        }
    }
    const ObjectType objectType = *ObjectTypeOf(code);
    if (objectType == ObjectType::Var) {
        EdsEntry entry;
        entry.index = listed.index;
        entry.line = section->line;
        entry.section = section->name;
        entry.name = NameOf(*section);
        return ReadValueKeys(*section, entry, reading) && (description.entries.push_back(entry), true);
    }

    std::map<std::uint8_t, const Section*> subs;
    if (!FindSubSections(sections, listed.index, subs, error)) {
        return false;
    }
    std::uint64_t compact = 0;
    if (!NumberKey(*section, "CompactSubObj", 0xFE, compact, error)) {
        return false;
    }
    if (compact != 0 && objectType == ObjectType::Record) {
        // A master's DCF writes it so: the RECORD's sub-objects follow, or its entries are all of one type.
        const std::string found = "CompactSubObj=" + std::to_string(compact) + " on a RECORD";
        // Sub-object sections win over the compact form. With them present compact drops to 0 and
        // the RECORD is read below in the ordinary way; without them it stays and ReadCompactArray
        // builds the entries.
        const std::string takes = subs.empty() ? "the RECORD's " + std::to_string(compact) +
                                                     " entries as a compact ARRAY's, of its DataType"
                                               : "the RECORD's " + Plural(subs.size(), "sub-object", "sub-objects") +
                                                     " described";
        if (!reading.Deviate(EdsDeviationKind::CompactRecord, FindKey(*section, "CompactSubObj")->line,
                             section->name, found, takes)) {
            return false;
        }
        if (!subs.empty()) {
            compact = 0;
        }
    }
    if (compact != 0) {
        return ReadCompactArray(sections, *section, listed.index, compact, objectType, description, reading);
    }

    std::uint64_t subNumber = 0;
    const Key* subNumberKey = FindKey(*section, "SubNumber");
    if (!NumberKey(*section, "SubNumber", 0xFF, subNumber, error)) {
        return false;
    }
    const char* kind = objectType == ObjectType::Array ? "ARRAY" : "RECORD";
    if (subs.empty()) {
        return Fail(error, section->line, section->name,
                    std::string("the ") + kind + " has no sub-objects: its sections [" + name + "subY] are missing");
    }
    // A missing SubNumber passes without a deviation. The count covers the sections found, before
    // a sub-index 0 is derived: SubNumber=3 with just sub1 and sub2 described is reported here,
    // and the missing sub-index 0 below.
    if (subNumberKey != nullptr && subNumber != subs.size()) {
        if (!reading.Deviate(EdsDeviationKind::SubNumber, subNumberKey->line, section->name,
                             "SubNumber is " + std::to_string(subNumber) + ", but " +
                                 Plural(subs.size(), "sub-object is", "sub-objects are") + " described",
                             "the " + Plural(subs.size(), "sub-object", "sub-objects") + " described")) {
            return false;
        }
    }
    // subs is ordered and not empty here, so the first key tells whether sub-index 0 exists and
    // the last is the highest: sections sub1, sub2 and sub5 give a sub-index 0 of 5.
    if (subs.begin()->first != 0) {
        const unsigned highest = subs.rbegin()->first;
        if (!reading.Deviate(EdsDeviationKind::NoSubIndexZero, section->line, section->name,
                             std::string("the ") + kind + "'s sub-index 0 is missing: its section [" + name + "sub0]",
                             "sub-index 0 as UNSIGNED8 ro " + std::to_string(highest) +
                                 ", the highest sub-index described")) {
            return false;
        }
        EdsEntry derived;
        derived.index = listed.index;
        derived.line = section->line;
        derived.section = section->name;
        derived.objectType = objectType;
        derived.name = "Highest sub-index supported";
        derived.defaultValue = std::to_string(highest);
        derived.defaultLine = section->line;
        description.entries.push_back(derived);
    }
    for (const auto& [subIndex, subSection] : subs) {
        EdsEntry entry;
        entry.index = listed.index;
        entry.subIndex = subIndex;
        entry.line = subSection->line;
        entry.section = subSection->name;
        entry.objectType = objectType;
        entry.name = NameOf(*subSection);
        if (!ReadValueKeys(*subSection, entry, reading)) {
            return false;
        }
        description.entries.push_back(entry);
    }
    return true;
}

// The index of an object's section [XXXX]; nullopt for every other section.
std::optional<std::uint16_t> ObjectIndexOf(const std::string& upperName)
{
    // Exactly four hexadecimal digits, so "1018SUB1" and "DEVICEINFO" are no match, nor is "0000".
    // Four digits also keep the value within 16 bits for the cast.
    std::uint64_t index = 0;
    if (upperName.size() != 4 || !std::all_of(upperName.begin(), upperName.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }) || !ParseEdsNumber("0x" + upperName, index) || index == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(index);
}

// Used twice by ParseSections: an object missing from [MandatoryObjects] is a deviation, but one
// without entries at the end is a fault in both readings. The words go into that last message.
constexpr std::array<std::pair<std::uint16_t, const char*>, 3> kRequired{{
    {0x1000, "the device type"},
    {0x1001, "the error register"},
    {0x1018, "the identity object"},
}};

bool IsListed(const std::vector<Listed>& listed, std::uint16_t index)
{
    return std::any_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.index == index; });
}

bool IsDescribed(const EdsDescription& description, std::uint16_t index)
{
    return std::any_of(description.entries.begin(), description.entries.end(),
                       [&](const EdsEntry& e) { return e.index == index; });
}

// Reads the listed objects first, then the sections that no list names, and checks the required
// objects last, since either pass may supply them.
bool ParseSections(const Sections& sections, EdsDescription& description, Reading& reading)
{
    EdsError& error = reading.error;
    if (const Section* deviceInfo = FindSection(sections, "DeviceInfo")) {
        if (!ReadDeviceInfo(*deviceInfo, description.info, reading)) {
            return false;
        }
    } else if (!reading.Deviate(EdsDeviationKind::NoDeviceInfo, 0, {}, "the section [DeviceInfo] is missing",
                                "no vendor, product or revision")) {
        return false;
    }
    if (const Section* dummies = FindSection(sections, "DummyUsage")) {
        if (!ReadDummyUsage(*dummies, description.dummyUsage, error)) {
            return false;
        }
    }
    std::vector<Listed> listed;
    if (const Section* mandatory = FindSection(sections, "MandatoryObjects")) {
        if (!ReadList(*mandatory, listed, reading)) {
            return false;
        }
        for (const auto& [required, what] : kRequired) {
            if (!IsListed(listed, required) &&
                !reading.Deviate(EdsDeviationKind::MandatoryNotListed, mandatory->line, mandatory->name,
                                 "the mandatory object " + Hex4(required) + "h is not listed",
                                 Hex4(required) + "h where its section describes it")) {
                return false;
            }
        }
    } else if (!reading.Deviate(EdsDeviationKind::NoMandatoryList, 0, {}, "the section [MandatoryObjects] is missing",
                                "the objects that the file describes")) {
        return false;
    }
    // These two lists may be missing without a deviation.
    for (const char* list : {"OptionalObjects", "ManufacturerObjects"}) {
        if (const Section* section = FindSection(sections, list)) {
            if (!ReadList(*section, listed, reading)) {
                return false;
            }
        }
    }
    for (const Listed& object : listed) {
        if (!ReadObject(sections, object, description, reading)) {
            return false;
        }
    }
    // Objects that no list names are served too; one whose description
    // cannot be read is passed over, as a master passes it over.
    for (const auto& [upperName, section] : sections) {
        const std::optional<std::uint16_t> index = ObjectIndexOf(upperName);
        if (!index || IsListed(listed, *index)) {
            continue;
        }
        // ReadObject may add some entries before it fails, for example sub-index 0 of a compact
        // ARRAY. The count lets the resize below drop that part, so a passed-over object leaves no
        // fragments among the entries.
        const std::size_t before = description.entries.size();
        const std::string name = Hex4(*index);
        if (ReadObject(sections, Listed{*index, section.line, section.name}, description, reading)) {
            if (!reading.Deviate(EdsDeviationKind::UnlistedObject, section.line, section.name,
                                 "the object " + name + "h is described, but no list names it",
                                 "the object " + name + "h as described")) {
                return false;
            }
            continue;
        }
        // In the strict reading Deviate has filled the error with its kind, and the refusal
        // stands. A plain fault leaves the kind at None and is turned into a deviation of its own
        // below, which the strict reading refuses in turn.
        if (error.kind != EdsDeviationKind::None) {
            return false; // a deviation in it, refused in the strict reading
        }
        description.entries.resize(before);
        // The found text, with the reading fault in it, is built before Deviate runs, so it is
        // complete even when the strict reading overwrites the error.
        if (!reading.Deviate(EdsDeviationKind::UnlistedObject, section.line, section.name,
                             "the object " + name + "h is described, but no list names it, and its description "
                             "cannot be read (" + EdsErrorText(error) + ")",
                             "no object " + name + "h")) {
            return false;
        }
    }
    // The unlisted objects were appended after the listed ones; the sort brings them to their
    // place by index and sub-index.
    std::sort(description.entries.begin(), description.entries.end(), [](const EdsEntry& a, const EdsEntry& b) {
        return a.index != b.index ? a.index < b.index : a.subIndex < b.subIndex;
    });
    std::vector<std::string> missing;
    for (const auto& [required, what] : kRequired) {
        if (!IsDescribed(description, required)) {
            missing.push_back(Hex4(required) + "h (" + what + ")");
        }
    }
    if (!missing.empty()) {
        std::string objects = missing.front();
        for (std::size_t i = 1; i < missing.size(); ++i) {
            objects += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
        }
        return Fail(error, 0, {},
                    "no device can be served from the file: the object" + std::string(missing.size() == 1 ? " " : "s ") +
                        objects + (missing.size() == 1 ? " is" : " are") + " not described");
    }
    return true;
}

} // namespace

bool ParseEds(std::string_view text, EdsDescription& description, EdsError& error, EdsReading options)
{
    // Reset first, because the reading appends to the description's entries and deviations and
    // ParseSections looks at error.kind, which a former call may have set. After false the
    // description may hold part of the file.
    description = {};
    error = {};
    Reading reading(description, error, options.strict);
    Sections sections;
    return SplitSections(text, sections, reading) && ParseSections(sections, description, reading);
}

bool ReadEdsFile(const std::string& path, EdsDescription& description, EdsError& error, EdsReading reading)
{
    // Binary mode keeps the line ends as they are; text mode on Windows would turn CR LF into LF
    // and end the file at a Ctrl-Z byte.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Fail(error, 0, {}, "cannot read the file " + path);
    }
    std::string text;
    std::array<char, 4096> chunk{};
    // The last chunk is usually short: read then fails, but gcount still gives the bytes that
    // came. A file of 5000 bytes arrives as 4096 and 904, and the next read brings 0 and ends the
    // loop.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxFileSize) {
            return Fail(error, 0, {}, "the file " + path + " is larger than a device description can be");
        }
    }
    return ParseEds(text, description, error, reading);
}

bool BuildObjectDictionary(const EdsDescription& description, std::uint8_t nodeId, ObjectDictionary& dictionary,
                           EdsError& error)
{
    // Starts from an empty dictionary, filled entry by entry; after false it holds the entries
    // added before the fault. The description is only read, so one description can be built for
    // several node-ids.
    dictionary = {};
    dictionary.info = description.info;
    dictionary.dummyUsage = description.dummyUsage;
    std::array<std::uint8_t, kMaxValueSize> bytes{};
    for (const EdsEntry& eds : description.entries) {
        ObjectEntry entry;
        entry.index = eds.index;
        entry.subIndex = eds.subIndex;
        entry.objectType = eds.objectType;
        entry.dataType = eds.dataType;
        entry.access = eds.access;
        entry.pdoMappable = eds.pdoMapping;
        entry.name = eds.name;
        std::string reason;
        std::uint32_t size = 0;
        for (const auto& [text, line, limit, has, key] :
             {std::tuple{&eds.lowLimit, eds.lowLimitLine, &entry.lowLimit, &entry.hasLowLimit, "LowLimit"},
              std::tuple{&eds.highLimit, eds.highLimitLine, &entry.highLimit, &entry.hasHighLimit, "HighLimit"}}) {
            if (text->empty()) {
                continue;
            }
            if (!IsNumeric(eds.dataType)) {
                return Fail(error, line, eds.section,
                            std::string("a ") + DataTypeName(eds.dataType) + " has no " + key);
            }
            if (!ParseEdsValue(*text, eds.dataType, nodeId, bytes, size, reason)) {
                return Fail(error, line, eds.section, std::string(key) + " " + reason);
            }
            *limit = 0;
            // The bytes are put together least significant first and not sign-extended: -1 as the
            // limit of an INTEGER8 is stored as 0xFF.
            for (std::uint32_t i = 0; i < size; ++i) {
                *limit |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
            }
            *has = true;
        }
        if (!dictionary.AddEntry(entry)) {
            return Fail(error, eds.line, eds.section, "the entry " + Hex4(eds.index) + "sub" +
                                                          std::to_string(eds.subIndex) + " is described twice");
        }
        // The capacity is read from the dictionary's own entry, as the local one is not given any
        // here. It bounds how much of the buffer the parser may fill.
        const ObjectEntry* added = dictionary.Find(eds.index, eds.subIndex);
        if (!ParseEdsValue(eds.defaultValue, eds.dataType, nodeId, std::span(bytes).first(added->capacity), size,
                           reason)) {
            return Fail(error, eds.defaultLine, eds.section, (eds.defaultValue.empty() ? "" : "DefaultValue ") + reason);
        }
        if (!dictionary.SetDefault(eds.index, eds.subIndex, std::span(bytes).first(size))) {
            // The value fits its type: it lies outside the limits, or the limits contradict each other.
            std::string limits = (entry.hasLowLimit ? eds.lowLimit : std::string("-")) + " to " +
                                 (entry.hasHighLimit ? eds.highLimit : std::string("-"));
            // Without a default in the file the message points at the entry's own line and quotes
            // 0. A missing limit shows as "-", so LowLimit 5 alone reads "5 to -".
            return Fail(error, eds.defaultLine != 0 ? eds.defaultLine : eds.line, eds.section,
                        "DefaultValue '" + (eds.defaultValue.empty() ? std::string("0") : eds.defaultValue) +
                            "' lies outside the limits " + limits);
        }
    }
    return true;
}
