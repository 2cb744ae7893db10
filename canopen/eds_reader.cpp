// The EDS/DCF reader: a description's sections and keys read into the objects
// of a dictionary, the others passed over.
#include "canopen/eds_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

namespace {

constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

struct Key {
    std::string value;
    unsigned line = 0;
};

struct Section {
    std::string name; // as written
    unsigned line = 0;
    std::map<std::string, Key> keys; // by upper-case name
};

using Sections = std::map<std::string, Section>; // by upper-case name

std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

std::string Hex4(std::uint16_t index)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(index));
    return text.data();
}

bool Fail(EdsError& error, unsigned line, std::string_view section, std::string message)
{
    error.line = line;
    error.section = std::string(section);
    error.message = std::move(message);
    return false;
}

// The text as sections of keys; faults of the format stop it.
bool SplitSections(std::string_view text, Sections& sections, EdsError& error)
{
    Section* current = nullptr;
    unsigned line = 0;
    while (!text.empty()) {
        ++line;
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::string_view content = TrimBlanks(raw);
        const std::string_view where = current != nullptr ? std::string_view(current->name) : std::string_view{};
        if (content.empty() || content.front() == ';') {
            continue;
        }
        if (content.front() == '[') {
            if (content.back() != ']' || content.size() < 3) {
                return Fail(error, line, where, "a section header is written [NAME]: '" + std::string(content) + "'");
            }
            const std::string_view name = TrimBlanks(content.substr(1, content.size() - 2));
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
            current->keys.try_emplace(Upper(key), Key{std::string(TrimBlanks(content.substr(equals + 1))), line});
        if (!added) {
            return Fail(error, line, where,
                        "the key " + std::string(key) + " is given twice (first at line " +
                            std::to_string(at->second.line) + ")");
        }
    }
    return true;
}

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
    if (!ParseEdsNumber(found->value, number) || number > maximum) {
        return Fail(error, found->line, section.name,
                    std::string(key) + " '" + found->value + "' is not a number of 0 to " + std::to_string(maximum));
    }
    value = number;
    return true;
}

bool ReadDeviceInfo(const Section& section, DeviceInfo& info, EdsError& error)
{
    if (const Key* key = FindKey(section, "VendorName")) {
        info.vendorName = key->value;
    }
    if (const Key* key = FindKey(section, "ProductName")) {
        info.productName = key->value;
    }
    std::uint64_t vendor = 0;
    std::uint64_t product = 0;
    std::uint64_t revision = 0;
    if (!NumberKey(section, "VendorNumber", 0xFFFFFFFF, vendor, error) ||
        !NumberKey(section, "ProductNumber", 0xFFFFFFFF, product, error) ||
        !NumberKey(section, "RevisionNumber", 0xFFFFFFFF, revision, error)) {
        return false;
    }
    info.vendorNumber = static_cast<std::uint32_t>(vendor);
    info.productNumber = static_cast<std::uint32_t>(product);
    info.revisionNumber = static_cast<std::uint32_t>(revision);
    return true;
}

bool ReadDummyUsage(const Section& section, std::uint8_t& usage, EdsError& error)
{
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

// The indexes of one of the lists of objects.
bool ReadList(const Section& section, std::vector<Listed>& listed, EdsError& error)
{
    std::uint64_t count = 0;
    const Key* supported = FindKey(section, "SupportedObjects");
    if (supported == nullptr) {
        return Fail(error, section.line, section.name, "the key SupportedObjects is missing");
    }
    if (!NumberKey(section, "SupportedObjects", 0xFFFF, count, error)) {
        return false;
    }
    for (std::uint64_t n = 1; n <= count; ++n) {
        const Key* entry = FindKey(section, std::to_string(n));
        if (entry == nullptr) {
            return Fail(error, supported->line, section.name,
                        "entry " + std::to_string(n) + " of the " + std::to_string(count) +
                            " SupportedObjects is missing");
        }
        std::uint64_t index = 0;
        if (!ParseEdsNumber(entry->value, index) || index == 0 || index > 0xFFFF) {
            return Fail(error, entry->line, section.name, "'" + entry->value + "' is not an object index");
        }
        for (const Listed& earlier : listed) {
            if (earlier.index == index) {
                return Fail(error, entry->line, section.name,
                            "the index " + Hex4(static_cast<std::uint16_t>(index)) + "h is listed twice (first at line " +
                                std::to_string(earlier.line) + " in [" + earlier.list + "])");
            }
        }
        listed.push_back({static_cast<std::uint16_t>(index), entry->line, section.name});
    }
    return true;
}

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

// The keys that describe a value (a VAR, a sub-object, or the entries of a
// compact ARRAY) into entry.
bool ReadValueKeys(const Section& section, EdsEntry& entry, EdsError& error)
{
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
    const Key* value = FindKey(section, "ParameterValue");
    if (value == nullptr) {
        value = FindKey(section, "DefaultValue");
    }
    if (value != nullptr) {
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
    return true;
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
    const std::string prefix = Hex4(index) + "SUB";
    for (auto at = sections.lower_bound(prefix); at != sections.end() && at->first.starts_with(prefix); ++at) {
        std::uint64_t sub = 0;
        const std::string digits = "0x" + at->first.substr(prefix.size());
        if (!ParseEdsNumber(digits, sub) || sub > 0xFE) {
            return Fail(error, at->second.line, at->second.name, "'" + at->second.name + "' is not [XXXXsubY] with Y of 0 to FE");
        }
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
                      EdsDescription& description, EdsError& error)
{
    EdsEntry first;
    first.index = index;
    first.line = section.line;
    first.section = section.name;
    first.objectType = ObjectType::Array;
    first.name = "Highest sub-index supported";
    first.dataType = DataType::Unsigned8;
    first.access = AccessType::ReadOnly;
    first.defaultValue = std::to_string(count);
    first.defaultLine = section.line;
    description.entries.push_back(first);

    EdsEntry each;
    each.index = index;
    each.line = section.line;
    each.section = section.name;
    each.objectType = ObjectType::Array;
    if (!ReadValueKeys(section, each, error)) {
        return false;
    }
    const Section* names = FindSection(sections, Hex4(index) + "Name");
    const Section* values = FindSection(sections, Hex4(index) + "Value");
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

bool ReadObject(const Sections& sections, const Listed& listed, EdsDescription& description, EdsError& error)
{
    const std::string name = Hex4(listed.index);
    const Section* section = FindSection(sections, name);
    if (section == nullptr) {
        return Fail(error, listed.line, listed.list,
                    "the object " + name + "h is listed, but its section [" + name + "] is missing");
    }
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
        return ReadValueKeys(*section, entry, error) && (description.entries.push_back(entry), true);
    }

    std::uint64_t compact = 0;
    if (!NumberKey(*section, "CompactSubObj", 0xFE, compact, error)) {
        return false;
    }
    if (compact != 0) {
        if (objectType != ObjectType::Array) {
            return Fail(error, FindKey(*section, "CompactSubObj")->line, section->name,
                        "CompactSubObj is for an ARRAY, not a RECORD");
        }
        return ReadCompactArray(sections, *section, listed.index, compact, description, error);
    }

    std::map<std::uint8_t, const Section*> subs;
    if (!FindSubSections(sections, listed.index, subs, error)) {
        return false;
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
    if (subs.begin()->first != 0) {
        return Fail(error, section->line, section->name,
                    std::string("the ") + kind + "'s sub-index 0 is missing: its section [" + name + "sub0]");
    }
    if (subNumberKey != nullptr && subNumber != subs.size()) {
        return Fail(error, subNumberKey->line, section->name,
                    "SubNumber is " + std::to_string(subNumber) + ", but " + std::to_string(subs.size()) +
                        " sub-objects are described");
    }
    for (const auto& [subIndex, subSection] : subs) {
        EdsEntry entry;
        entry.index = listed.index;
        entry.subIndex = subIndex;
        entry.line = subSection->line;
        entry.section = subSection->name;
        entry.objectType = objectType;
        entry.name = NameOf(*subSection);
        if (!ReadValueKeys(*subSection, entry, error)) {
            return false;
        }
        description.entries.push_back(entry);
    }
    return true;
}

} // namespace

std::string EdsErrorText(const EdsError& error)
{
    std::string text;
    if (error.line != 0) {
        text = "line " + std::to_string(error.line);
    }
    if (!error.section.empty()) {
        text += (text.empty() ? "section [" : ", section [") + error.section + "]";
    }
    return text.empty() ? error.message : text + ": " + error.message;
}

bool ParseEds(std::string_view text, EdsDescription& description, EdsError& error)
{
    description = {};
    Sections sections;
    if (!SplitSections(text, sections, error)) {
        return false;
    }
    const Section* deviceInfo = FindSection(sections, "DeviceInfo");
    if (deviceInfo == nullptr) {
        return Fail(error, 0, {}, "the section [DeviceInfo] is missing");
    }
    if (!ReadDeviceInfo(*deviceInfo, description.info, error)) {
        return false;
    }
    if (const Section* dummies = FindSection(sections, "DummyUsage")) {
        if (!ReadDummyUsage(*dummies, description.dummyUsage, error)) {
            return false;
        }
    }
    const Section* mandatory = FindSection(sections, "MandatoryObjects");
    if (mandatory == nullptr) {
        return Fail(error, 0, {}, "the section [MandatoryObjects] is missing");
    }
    std::vector<Listed> listed;
    if (!ReadList(*mandatory, listed, error)) {
        return false;
    }
    for (const std::uint16_t required : {std::uint16_t{0x1000}, std::uint16_t{0x1001}}) {
        if (std::none_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.index == required; })) {
            return Fail(error, mandatory->line, mandatory->name,
                        "the mandatory object " + Hex4(required) + "h is not listed");
        }
    }
    for (const char* list : {"OptionalObjects", "ManufacturerObjects"}) {
        if (const Section* section = FindSection(sections, list)) {
            if (!ReadList(*section, listed, error)) {
                return false;
            }
        }
    }
    for (const Listed& object : listed) {
        if (!ReadObject(sections, object, description, error)) {
            return false;
        }
    }
    std::sort(description.entries.begin(), description.entries.end(), [](const EdsEntry& a, const EdsEntry& b) {
        return a.index != b.index ? a.index < b.index : a.subIndex < b.subIndex;
    });
    return true;
}

bool ReadEdsFile(const std::string& path, EdsDescription& description, EdsError& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Fail(error, 0, {}, "cannot read the file " + path);
    }
    std::string text;
    std::array<char, 4096> chunk{};
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxFileSize) {
            return Fail(error, 0, {}, "the file " + path + " is larger than a device description can be");
        }
    }
    return ParseEds(text, description, error);
}

bool BuildObjectDictionary(const EdsDescription& description, std::uint8_t nodeId, ObjectDictionary& dictionary,
                           EdsError& error)
{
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
            for (std::uint32_t i = 0; i < size; ++i) {
                *limit |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
            }
            *has = true;
        }
        if (!dictionary.AddEntry(entry)) {
            return Fail(error, eds.line, eds.section, "the entry " + Hex4(eds.index) + "sub" +
                                                          std::to_string(eds.subIndex) + " is described twice");
        }
        const ObjectEntry* added = dictionary.Find(eds.index, eds.subIndex);
        if (!ParseEdsValue(eds.defaultValue, eds.dataType, nodeId, std::span(bytes).first(added->capacity), size,
                           reason)) {
            return Fail(error, eds.defaultLine, eds.section, (eds.defaultValue.empty() ? "" : "DefaultValue ") + reason);
        }
        if (!dictionary.SetDefault(eds.index, eds.subIndex, std::span(bytes).first(size))) {
            // The value fits its type: it lies outside the limits, or the limits contradict each other.
            std::string limits = (entry.hasLowLimit ? eds.lowLimit : std::string("-")) + " to " +
                                 (entry.hasHighLimit ? eds.highLimit : std::string("-"));
            return Fail(error, eds.defaultLine != 0 ? eds.defaultLine : eds.line, eds.section,
                        "DefaultValue '" + (eds.defaultValue.empty() ? std::string("0") : eds.defaultValue) +
                            "' lies outside the limits " + limits);
        }
    }
    return true;
}
