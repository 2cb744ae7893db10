/*
 * Turns what the reader found into text for people and tools. A table gives a deviation kind its
 * fixed tool name and the rule it departs from, and the text functions join place, finding and the
 * value taken into one line. Text quoted from the file goes through PrintableText on its way out,
 * so control bytes in a damaged file cannot break up a message.
 */
#include "canopen/eds_finding.h"

#include <array>
#include <cstdio>

namespace {

struct KindInfo {
    EdsDeviationKind kind;
    const char* name;
    // Empty for None and RemoteRequestPdo, which depart from no rule of the format.
    const char* asks;
};

// InfoOf searches by kind, so the order is free except for the first row, which is the answer for
// a kind without a row. A new kind needs a row here, or it shows up as "fault".
constexpr std::array kKinds{
    KindInfo{EdsDeviationKind::None, "fault", ""},
    KindInfo{EdsDeviationKind::ByteOrderMark, "byte-order-mark", "the file is ASCII text, without a byte-order mark"},
    KindInfo{EdsDeviationKind::CarriageReturnLines, "cr-line-ends", "lines end with CR LF (or LF)"},
    KindInfo{EdsDeviationKind::NoDeviceInfo, "no-device-info", "a section [DeviceInfo]"},
    KindInfo{EdsDeviationKind::InformativeEntry, "informative-entry",
             "VendorNumber, ProductNumber and RevisionNumber are numbers"},
    KindInfo{EdsDeviationKind::NoMandatoryList, "no-mandatory-list", "a section [MandatoryObjects]"},
    KindInfo{EdsDeviationKind::MandatoryNotListed, "mandatory-not-listed",
             "[MandatoryObjects] lists 1000h, 1001h and 1018h"},
    KindInfo{EdsDeviationKind::ObjectCount, "supported-objects-count",
             "SupportedObjects gives the number of entries of the list"},
    KindInfo{EdsDeviationKind::ListedNotDescribed, "listed-not-described", "every object listed has its section"},
    KindInfo{EdsDeviationKind::ListedTwice, "listed-twice", "each object is listed once"},
    KindInfo{EdsDeviationKind::UnlistedObject, "unlisted-object",
             "every object described is listed in [MandatoryObjects], [OptionalObjects] or [ManufacturerObjects]"},
    KindInfo{EdsDeviationKind::SubNumber, "sub-number", "SubNumber gives the number of sub-objects described"},
    KindInfo{EdsDeviationKind::NoSubIndexZero, "no-sub-index-0",
             "an ARRAY or RECORD describes sub-index 0, its highest sub-index"},
    KindInfo{EdsDeviationKind::CompactRecord, "compact-record", "CompactSubObj only on an ARRAY"},
    KindInfo{EdsDeviationKind::CompilerSuffix, "compiler-suffix",
             "a number in decimal, 0x hexadecimal or octal, without a suffix"},
    KindInfo{EdsDeviationKind::LimitBeyondType, "limit-beyond-type", "LowLimit and HighLimit are values of the data type"},
    KindInfo{EdsDeviationKind::MissingDefault, "missing-default", "a DefaultValue within LowLimit and HighLimit"},
    KindInfo{EdsDeviationKind::EmptyParameterValue, "empty-parameter-value",
             "a DCF's ParameterValue is the value the device is configured with"},
    KindInfo{EdsDeviationKind::UnsignedHexLimits, "unsigned-hex-limits",
             "LowLimit is not above HighLimit; a signed type's hexadecimal value is its bit pattern"},
    KindInfo{EdsDeviationKind::OddDomainDigits, "odd-domain-digits",
             "a DOMAIN's value as hexadecimal digits, two a byte"},
    KindInfo{EdsDeviationKind::UnservablePdo, "unservable-pdo",
             "an enabled PDO maps objects that exist, may be mapped and fit in 64 bits"},
    KindInfo{EdsDeviationKind::RemoteRequestPdo, "remote-request-pdo", ""},
};

const KindInfo& InfoOf(EdsDeviationKind kind)
{
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) {
            return info;
        }
    }
    return kKinds[0];
}

} // namespace

const char* EdsDeviationName(EdsDeviationKind kind) { return InfoOf(kind).name; }

const char* EdsDeviationAsks(EdsDeviationKind kind) { return InfoOf(kind).asks; }

std::string EdsPlace(unsigned line, std::string_view section)
{
    std::string text;
    if (line != 0) {
        text = "line " + std::to_string(line);
    }
    if (!section.empty()) {
        text += (text.empty() ? "section [" : ", section [") + PrintableText(section) + "]";
    }
    return text;
}

std::string EdsErrorText(const EdsError& error)
{
    const std::string place = EdsPlace(error.line, error.section);
    return place.empty() ? PrintableText(error.message) : place + ": " + PrintableText(error.message);
}

std::string EdsDeviationText(const EdsDeviation& deviation)
{
    const std::string place = EdsPlace(deviation.line, deviation.section);
    return (place.empty() ? std::string() : place + ": ") + PrintableText(deviation.found) + "; the node takes " +
           PrintableText(deviation.takes);
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As unsigned values, bytes of 0x80 and up lie above the control range, so UTF-8 names
        // pass unchanged; as a signed char they would be negative and compare below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            out += "\\0";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::array<char, 8> escaped{};
            // Four characters and the closing NUL fit the eight bytes. A CR becomes \x0D and a
            // line feed \x0A, so a message stays on one line.
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", static_cast<unsigned>(byte));
            out += escaped.data();
        } else {
            out += c;
        }
    }
    return out;
}
