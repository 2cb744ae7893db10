// The doctor's renderer: the report as text and as JSON, each finding's line
// and the verdict.
#include "field/doctor/doctor_render.h"

#include <windows.h>

#include <array>
#include <cstdio>

#include "field/doctor/doctor_context.h"

namespace {

// Turns a finished DoctorReport into one string, as text or as JSON, and leaves the report
// unchanged. Both renderers go through the findings in their stored order and end with the verdict
// from DoctorVerdict, which counts errors and warnings anew at each call. A registry fix comes
// from RegText in both forms: indented under its finding in the text, a single escaped string in
// the JSON. The output is joined by hand, so commas and brackets depend on the order of the
// appends.
std::string Plural(int count, const char* one)
{
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// Cuts at each newline and ends every piece with one of its own, so "a\nb" and "a\nb\n" give the
// same two lines; empty text gives nothing.
std::string Indented(const std::string& text, const char* indent)
{
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out += indent + text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and would format as ffffffe9
        // instead of 00e9.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (code < 0x20 || code > 0x7E) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", code);
            out += escape.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string FindingText(const Finding& finding)
{
    std::string line = std::string(SeverityName(finding.severity)) + ": " + finding.subject + ": " + finding.found;
    if (!finding.fix.empty()) {
        line += "; fix: " + finding.fix;
    }
    line += "\n";
    // A null root marks a finding without a registry value to show.
    if (finding.value.root != nullptr) {
        line += Indented(RegText(finding.value), "    ");
    }
    return line;
}

} // namespace

std::string DoctorVerdict(const DoctorReport& report)
{
    const int errors = report.Count(Severity::error);
    const int warnings = report.Count(Severity::warning);
    if (errors == 0 && warnings == 0) {
        return "no problems found";
    }
    // One error and two warnings begin "1 error, 2 warnings"; with warnings alone the ending says
    // that a line can still open.
    return Plural(errors, "error") + ", " + Plural(warnings, "warning") +
           (errors > 0 ? ": a line cannot open as this installation means" : ": nothing stops a line");
}

std::string RenderDoctorText(const DoctorReport& report)
{
    std::string text;
    for (const DoctorSection& section : report.sections) {
        // text is empty only before the first section, so the blank line goes between sections and
        // not at the top.
        text += (text.empty() ? "" : "\n") + section.title + "\n";
        for (const std::string& line : section.lines) {
            text += line + "\n";
        }
    }
    if (!report.findings.empty()) {
        text += "\nfindings\n";
        for (const Finding& finding : report.findings) {
            text += FindingText(finding);
        }
    }
    return text + "\n" + DoctorVerdict(report) + "\n";
}

std::string RenderDoctorJson(const DoctorReport& report)
{
    const DoctorPrediction& p = report.prediction;
    std::string json = "{\n  \"findings\": [";
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& f = report.findings[i];
        // The comma goes before each object but the first, because JSON allows none after the
        // last.
        json += std::string(i == 0 ? "\n" : ",\n") + "    {\"severity\": " + Json(SeverityName(f.severity)) +
                ", \"subject\": " + Json(f.subject) + ", \"found\": " + Json(f.found) + ", \"fix\": " + Json(f.fix);
        if (f.value.root != nullptr) {
            json += ", \"reg\": " + Json(RegText(f.value));
        }
        json += "}";
    }
    json += "\n  ],\n  \"prediction\": {\"path\": " + Json(PredictedPathName(p.path)) +
            ", \"channelLibrary\": " + Json(p.channelLibrary) + ", \"boardLibrary\": " + Json(p.boardLibrary) +
            ", \"configuration\": " + Json(p.boardFromProfile ? "profile" : "hardware registry") +
            ", \"boardType\": " + std::to_string(p.boardType) + ", \"rate\": " + std::to_string(p.rate) +
            ", \"runsAt\": " + std::to_string(p.runsAt) + "},\n";
    // Each member carries its own trailing comma, so leaving out "open" keeps the JSON valid.
    if (report.open.ran) {
        json += "  \"open\": {\"result\": " + std::to_string(report.open.result) + ", \"channelLibrary\": " +
                Json(report.open.channel) + ", \"boardLibrary\": " + Json(report.open.board) +
                ", \"failure\": " + Json(report.open.failure) + "},\n";
    }
    json += "  \"errors\": " + std::to_string(report.Count(Severity::error)) +
            ",\n  \"warnings\": " + std::to_string(report.Count(Severity::warning)) +
            ",\n  \"verdict\": " + Json(DoctorVerdict(report)) + "\n}\n";
    return json;
}
