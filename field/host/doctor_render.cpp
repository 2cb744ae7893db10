/*
 * Turns a finished DoctorReport into output: plain text, JSON, or a support report that wraps the
 * plain text and adds facts about the system. The text and JSON forms work from the report alone,
 * and both take their closing verdict from DoctorVerdict. The support report also queries Windows
 * while it is being built, for the version, the PATH and the current values of the registry keys
 * listed in the report, so those parts show the moment of rendering.
 */
#include "field/host/doctor_render.h"

#include <windows.h>

#include <array>
#include <cstdio>

#include "field/host/doctor_context.h"

namespace {

std::string Plural(int count, const char* one)
{
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// Puts the indent before each line and ends each with a newline, whether or not the text had a
// final one: "a\nb" and "a\nb\n" give the same two lines. Empty text gives nothing.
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

// Asks ntdll directly, because GetVersionEx reports a version that depends on the program's
// manifest. ntdll is mapped into every Windows process, so the handle is only looked up and needs
// no release.
std::string WindowsVersion()
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<RtlGetVersionFn>(
                                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (get == nullptr || get(&info) != 0) {
        return "unknown";
    }
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
           std::to_string(info.dwBuildNumber);
}

// In .reg text a backslash or quote inside a quoted string takes a backslash before it, so C:\x is
// written as "C:\\x".
std::string RegQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string HexBytes(const std::uint8_t* data, DWORD size)
{
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        std::array<char, 4> pair{};
        // The comma goes before every byte but the first, so 01 ab gives "01,ab". The buffer of 4
        // holds exactly a comma, two digits and the null.
        std::snprintf(pair.data(), pair.size(), i == 0 ? "%02x" : ",%02x", data[i]);
        text += pair.data();
    }
    return text;
}

// One key with its values as .reg text; a key that does not open is named in a comment.
std::string ExportKey(const ReadKey& key)
{
    const std::string name = std::string(RootName(key.root)) + "\\" + key.path;
    HKEY handle = nullptr;
    const LONG open = RegOpenKeyExA(key.root, key.path.c_str(), 0, KEY_QUERY_VALUE, &handle);
    if (open != ERROR_SUCCESS) {
        // The leading semicolon makes this a comment in .reg syntax, so the text around it stays
        // well formed.
        return "; [" + name + "] " + (open == ERROR_ACCESS_DENIED ? "denies read access" : "not found") + "\n\n";
    }
    std::string text = "[" + name + "]\n";
    // The fixed limit also ends the loop if the enumeration keeps failing, since a failed value is
    // noted and skipped.
    for (DWORD index = 0; index < 256; ++index) {
        std::array<char, 256> valueName{};
        // Both sizes go in as capacity and come back as length, so they must be set again for each
        // value.
        DWORD nameSize = static_cast<DWORD>(valueName.size());
        std::array<std::uint8_t, 1024> data{};
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG result =
            RegEnumValueA(handle, index, valueName.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS) {
            text += "; a value longer than 1024 bytes is left out\n";
            continue;
        }
        // The default value of a key has an empty name, which .reg text writes as @.
        const std::string shown = nameSize == 0 ? "@" : RegQuoted(std::string(valueName.data(), nameSize));
        // The bytes are stored lowest first: 01 02 00 00 gives dword:00000201. The top byte is
        // widened to unsigned before the shift, as 0x80 shifted by 24 would not fit a signed int.
        // A REG_DWORD of another size falls through to the hex form.
        if (type == REG_DWORD && dataSize == 4) {
            std::array<char, 16> number{};
            std::snprintf(number.data(), number.size(), "dword:%08x",
                          static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                (static_cast<std::uint32_t>(data[3]) << 24)));
            text += shown + "=" + number.data() + "\n";
        } else if (type == REG_SZ && dataSize > 0 && data[dataSize - 1] == 0) {
            std::string value(reinterpret_cast<const char*>(data.data()), dataSize - 1);
            bool printable = true;
            for (const char c : value) {
                printable = printable && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
            }
            text += shown + "=" + (printable ? RegQuoted(value) : "hex(1):" + HexBytes(data.data(), dataSize)) + "\n";
        } else {
            std::array<char, 16> prefix{};
            // Types other than plain binary carry their number in hex, so REG_EXPAND_SZ, type 2,
            // becomes "hex(2):". The longest prefix, "hex(ffffffff):", takes 14 characters and the
            // null.
            std::snprintf(prefix.data(), prefix.size(), "hex(%lx):", static_cast<unsigned long>(type));
            text += shown + "=" + (type == REG_BINARY ? std::string("hex:") : std::string(prefix.data())) +
                    HexBytes(data.data(), dataSize) + "\n";
        }
    }
    RegCloseKey(handle);
    return text + "\n";
}

} // namespace

// Only errors and warnings count. One error and two warnings give "1 error, 2 warnings: a line
// cannot open as this installation means"; with no error the ending says that nothing stops a
// line.
std::string DoctorVerdict(const DoctorReport& report)
{
    const int errors = report.Count(Severity::error);
    const int warnings = report.Count(Severity::warning);
    if (errors == 0 && warnings == 0) {
        return "no problems found";
    }
    return Plural(errors, "error") + ", " + Plural(warnings, "warning") +
           (errors > 0 ? ": a line cannot open as this installation means" : ": nothing stops a line");
}

std::string RenderDoctorText(const DoctorReport& report)
{
    std::string text;
    for (const DoctorSection& section : report.sections) {
        // A blank line separates sections, and the empty text before the first one gets none.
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

// The object is put together by hand, so each string must pass through Json, and each member must
// end in a comma except the verdict, which comes last. The "reg" and "open" members appear only
// when there is something to put in them.
std::string RenderDoctorJson(const DoctorReport& report)
{
    const DoctorPrediction& p = report.prediction;
    std::string json = "{\n  \"findings\": [";
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& f = report.findings[i];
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
    if (report.open.ran) {
        json += "  \"open\": {\"result\": " + std::to_string(report.open.result) + ", \"channelLibrary\": " +
                Json(report.open.channel) + ", \"boardLibrary\": " + Json(report.open.board) + "},\n";
    }
    json += "  \"errors\": " + std::to_string(report.Count(Severity::error)) +
            ",\n  \"warnings\": " + std::to_string(report.Count(Severity::warning)) +
            ",\n  \"verdict\": " + Json(DoctorVerdict(report)) + "\n}\n";
    return json;
}

std::string RenderSupportReport(const DoctorReport& report)
{
    std::string text = "KOVRANE support report\n\n";
    text += RenderDoctorText(report);
    text += "\nsystem\n";
    BOOL wow64 = FALSE;
    // Windows sets the flag only for a 32-bit process on 64-bit Windows. A 64-bit process gets
    // FALSE, which is why the system line below also tests the pointer size.
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool process64 = sizeof(void*) == 8;
    text += "  Windows " + WindowsVersion() + "\n";
    text += std::string("  system: ") + (process64 || wow64 ? "64-bit" : "32-bit") + "\n";
    text += std::string("  process: ") + (process64 ? "64-bit" : "32-bit") + "\n";
    std::array<char, 4096> path{};
    const DWORD pathLength = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    // The call returns 0 for a variable that is not set, and the size needed when the buffer is
    // too small, so only a length between these is real text.
    text += "  PATH=" + (pathLength > 0 && pathLength < path.size() ? std::string(path.data(), pathLength)
                                                                    : std::string("(not set or too long)")) +
            "\n";
    text += "\nfiles examined\n";
    for (const ExaminedFile& file : report.files) {
        text += "  " + file.path + "  version " + file.version + "\n";
    }
    // REGEDIT4 is the header of the ANSI .reg format, which fits the bytes that the ANSI registry
    // calls in ExportKey return.
    text += "\nregistry keys the driver reads\nREGEDIT4\n\n";
    for (const ReadKey& key : report.keys) {
        text += ExportKey(key);
    }
    // An open that ran without trace lines gets an explanation, so an empty trace is not taken for
    // a failure.
    if (report.open.ran) {
        text += "trace of the open\n";
        if (report.open.trace.empty()) {
            text += "  (no trace lines: the driver traces the frames that the board path sends and waits for, "
                    "and an open alone sends none; with \"CANMonitor\" 0 or on the channel path it writes none)\n";
        }
        for (const std::string& line : report.open.trace) {
            text += "  " + line + "\n";
        }
    }
    return text;
}
