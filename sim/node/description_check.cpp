/*
 * Turns what the EDS reader and the device builder report into findings, and the findings into
 * text, JSON or an exit status. Both ways in, from a text in memory or from a path, meet in
 * Finish, which collects the reader's warnings, tries to build the device and puts an error, if
 * there is one, last. The report functions only read the finished CheckedFile. Its served flag
 * decides the closing line of the text, the JSON field and the exit status alike.
 */
#include "sim/node/description_check.h"

#include <array>
#include <cstdio>

#include "sim/node/device_file.h"

namespace {

constexpr const char* kRefusedTakes = "nothing: no device starts from the file";

// The fields are filled by position, here and in ErrorOf, so a change to the order of CheckFinding
// has to be made in both.
CheckFinding WarningOf(const EdsDeviation& deviation)
{
    return {FindingSeverity::Warning, deviation.kind, deviation.line, deviation.section, deviation.found,
            EdsDeviationAsks(deviation.kind), deviation.takes};
}

// An error has no reading that the node falls back on, so takes is the fixed text, and the message
// stands where a warning has what was found.
CheckFinding ErrorOf(const EdsError& error)
{
    return {FindingSeverity::Error, error.kind, error.line, error.section, error.message,
            EdsDeviationAsks(error.kind), kRefusedTakes};
}

// Builds the device from a description that was read (or the error that stopped the reading).
CheckedFile Finish(const std::string& file, bool read, const EdsDescription& description, const EdsError& error,
                   EdsReading reading, std::uint8_t nodeId)
{
    CheckedFile checked;
    checked.file = file;
    // Copied even when the reading failed, so the report also shows the deviations recorded before
    // the error.
    for (const EdsDeviation& deviation : description.deviations) {
        checked.findings.push_back(WarningOf(deviation));
    }
    // No device is built from a description that was read only in part; served keeps its default
    // of false.
    if (!read) {
        checked.findings.push_back(ErrorOf(error));
        return checked;
    }
    // The dictionary lives only for this call: the build is done for its result, its deviations
    // and its error.
    ObjectDictionary dictionary;
    std::vector<EdsDeviation> deviations;
    EdsError buildError;
    checked.served = BuildDevice(description, nodeId, reading, dictionary, deviations, buildError);
    for (const EdsDeviation& deviation : deviations) {
        checked.findings.push_back(WarningOf(deviation));
    }
    if (!checked.served) {
        checked.findings.push_back(ErrorOf(buildError));
    }
    return checked;
}

// The length of the UTF-8 sequence at text[at], 0 when the byte starts none.
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    // The top bits of the first byte give the length. 0xC3 >> 5 is 6, so two bytes; a continuation
    // byte such as 0xA9 fits no pattern and gives 0.
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // inside the text.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) >> 6) != 0x2) {
            return 0;
        }
    }
    return length;
}

// A JSON string of the text; a byte that is no part of UTF-8 text (files
// written in Latin-1) is taken as the Latin-1 character it is.
std::string Json(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(byte));
            out += escaped.data();
        } else if (byte < 0x80) {
            out += c;
        } else if (const std::size_t length = Utf8Length(text, i); length != 0) {
            // A whole sequence is copied unchanged. The loop adds one itself, so i moves on by
            // length - 1 here.
            out.append(text.substr(i, length));
            i += length - 1;
        } else {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(byte));
            out += escaped.data();
        }
    }
    return out + "\"";
}

const char* SeverityName(FindingSeverity severity) { return severity == FindingSeverity::Error ? "error" : "warning"; }

} // namespace

// The file argument only names the text in the reports; nothing is opened.
CheckedFile CheckDescriptionText(const std::string& file, std::string_view text, EdsReading reading,
                                 std::uint8_t nodeId)
{
    EdsDescription description;
    EdsError error;
    const bool read = ParseEds(text, description, error, reading);
    return Finish(file, read, description, error, reading, nodeId);
}

CheckedFile CheckDescriptionFile(const std::string& path, EdsReading reading, std::uint8_t nodeId)
{
    EdsDescription description;
    EdsError error;
    const bool read = ReadEdsFile(path, description, error, reading);
    return Finish(path, read, description, error, reading, nodeId);
}

std::string CheckReportText(const CheckedFile& checked)
{
    std::string text;
    std::size_t warnings = 0;
    std::size_t errors = 0;
    for (const CheckFinding& finding : checked.findings) {
        (finding.severity == FindingSeverity::Error ? errors : warnings) += 1;
        const std::string place = EdsPlace(finding.line, finding.section);
        // The path, what was found and what the node takes can hold text from outside, so they
        // pass through PrintableText; asks comes from EdsDeviationAsks and goes out as it is.
        text += PrintableText(checked.file) + ": " + SeverityName(finding.severity) + ": " +
                (place.empty() ? std::string() : place + ": ") + PrintableText(finding.found) + "\n";
        if (!finding.asks.empty()) {
            text += "  CiA 306 asks: " + finding.asks + "\n";
        }
        text += "  the node takes: " + PrintableText(finding.takes) + "\n";
    }
    const auto count = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    // The warnings change only the wording here; whether the file is served or refused comes from
    // served alone.
    text += PrintableText(checked.file) + ": " + count(warnings, "warning") + ", " + count(errors, "error") + ": " +
            (checked.served ? (warnings == 0 ? "the node serves the device as the file describes it"
                                             : "the node serves the device in the readings above")
                            : "the node refuses the file") +
            "\n";
    return text;
}

// The separator goes before each element but the first, so no comma trails and an empty span gives
// an empty list.
std::string CheckReportJson(std::span<const CheckedFile> checked)
{
    std::string json = "{\"files\": [";
    for (std::size_t f = 0; f < checked.size(); ++f) {
        const CheckedFile& file = checked[f];
        json += std::string(f == 0 ? "" : ", ") + "{\"file\": " + Json(file.file) +
                ", \"served\": " + (file.served ? "true" : "false") + ", \"findings\": [";
        for (std::size_t i = 0; i < file.findings.size(); ++i) {
            const CheckFinding& finding = file.findings[i];
            // The severity and the deviation name are written without Json, so EdsDeviationName
            // has to return names that need no escaping.
            json += std::string(i == 0 ? "" : ", ") + "{\"severity\": \"" + SeverityName(finding.severity) +
                    "\", \"deviation\": \"" + EdsDeviationName(finding.kind) +
                    "\", \"line\": " + std::to_string(finding.line) + ", \"section\": " + Json(finding.section) +
                    ", \"found\": " + Json(finding.found) + ", \"asks\": " + Json(finding.asks) +
                    ", \"takes\": " + Json(finding.takes) + "}";
        }
        json += "]}";
    }
    return json + "]}\n";
}

// Finish adds an error exactly when served is false, so testing served is enough. No files at all
// give 0.
int CheckExitStatus(std::span<const CheckedFile> checked)
{
    for (const CheckedFile& file : checked) {
        if (!file.served) {
            return 1;
        }
    }
    return 0;
}
