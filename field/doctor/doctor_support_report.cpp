// The support report of doctor --report FILE: the report, the system, the files
// and the registry keys.
#include "field/doctor/doctor_support_report.h"

#include <windows.h>

#include <array>
#include <cstdio>

#include "field/doctor/doctor_context.h"
#include "field/doctor/doctor_render.h"
#include "toolkit/sha256.h"
#include "toolkit/tool_options.h"

namespace {

// Builds the support report as one string, from the notice down to the trace of the open.
// RenderSupportReport takes the findings and the lists of files and keys from the report it is
// given, but reads the clock, the files and the registry values itself, so these show the state at
// rendering and not at the time of the checks. What cannot be read becomes a short phrase in the
// text, and the rest of the report still follows. ExportKey and FileFacts each close the handle
// they open.
std::string WindowsVersion()
{
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    // RtlGetVersion reads this size to know which structure it was given, so it is set before the
    // call.
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Looked up at run time, so no import library is needed. The module handle adds no reference
    // and is not freed.
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<RtlGetVersionFn>(
                                            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (get == nullptr || get(&info) != 0) {
        return "unknown";
    }
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
           std::to_string(info.dwBuildNumber);
}

// Gives the byte list of .reg syntax: 0x01 and 0xAB become "01,ab". Four characters hold the
// comma, two digits and the terminator.
std::string HexBytes(const std::uint8_t* data, DWORD size)
{
    std::string text;
    for (DWORD i = 0; i < size; ++i) {
        std::array<char, 4> pair{};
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
        return "; [" + name + "] " + (open == ERROR_ACCESS_DENIED ? "denies read access" : "not found") + "\n\n";
    }
    std::string text = "[" + name + "]\n";
    // The bound also ends the loop if an error other than the end of the list comes back at every
    // index.
    for (DWORD index = 0; index < 256; ++index) {
        std::array<char, 256> valueName{};
        // Both sizes go in as capacities and come back as lengths, so they are set again for each
        // value; otherwise a short value would shrink the room for the next.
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
        // A key's default value has an empty name, which .reg text writes as @.
        const std::string shown = nameSize == 0 ? "@" : RegQuoted(std::string(valueName.data(), nameSize));
        if (type == REG_DWORD && dataSize == 4) {
            std::array<char, 16> number{};
            // The bytes are stored lowest first: 7d 00 00 00 gives dword:0000007d. The top byte is
            // widened before its shift, since 0x80 or more shifted by 24 does not fit a signed
            // int.
            std::snprintf(number.data(), number.size(), "dword:%08x",
                          static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                (static_cast<std::uint32_t>(data[3]) << 24)));
            text += shown + "=" + number.data() + "\n";
        } else if (type == REG_SZ && dataSize > 0 && data[dataSize - 1] == 0) {
            // Drops the terminator that the branch has just checked; a string stored without one
            // goes to the hex form below. A null inside the text counts as unprintable, so such a
            // value is written as hex(1) with all its bytes.
            std::string value(reinterpret_cast<const char*>(data.data()), dataSize - 1);
            bool printable = true;
            for (const char c : value) {
                printable = printable && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
            }
            text += shown + "=" + (printable ? RegQuoted(value) : "hex(1):" + HexBytes(data.data(), dataSize)) + "\n";
        } else {
            std::array<char, 16> prefix{};
            // The type number goes into the prefix in hex, so a REG_MULTI_SZ (7) is written as
            // hex(7): and a REG_DWORD of the wrong size as hex(4):. Only REG_BINARY has the plain
            // hex: form.
            std::snprintf(prefix.data(), prefix.size(), "hex(%lx):", static_cast<unsigned long>(type));
            text += shown + "=" + (type == REG_BINARY ? std::string("hex:") : std::string(prefix.data())) +
                    HexBytes(data.data(), dataSize) + "\n";
        }
    }
    RegCloseKey(handle);
    return text + "\n";
}

std::string TimeText(const SYSTEMTIME& time)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return text.data();
}

// The name that get gives, else the environment's variable of it.
template <typename Get>
std::string SystemName(Get get, const char* variable)
{
    std::array<char, 256> name{};
    DWORD size = static_cast<DWORD>(name.size());
    if (get(name.data(), &size)) {
        return name.data();
    }
    const DWORD length = GetEnvironmentVariableA(variable, name.data(), static_cast<DWORD>(name.size()));
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, so a length below the capacity means the text is complete. Zero means unset or
    // empty.
    return length > 0 && length < name.size() ? std::string(name.data(), length) : std::string("(not known)");
}

// "size 21 bytes, modified 2026-12-30 16:55:02 UTC, SHA-256 734f..." or why not.
std::string FileFacts(const std::string& path)
{
    // Sharing read, write and delete lets the open succeed while other programs hold the file, as
    // with a library in use.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "cannot be read (Windows error " + std::to_string(GetLastError()) + ")";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    SYSTEMTIME modified{};
    const bool described = GetFileInformationByHandle(file, &info) && FileTimeToSystemTime(&info.ftLastWriteTime, &modified);
    Sha256 hash;
    std::array<std::uint8_t, 64 * 1024> buffer{};
    DWORD got = 0;
    bool read = true;
    // A successful read of zero bytes is the end of the file, while a failed read leaves read
    // false. The two must stay apart, or the hash of a partly read file would pass for the whole.
    while ((read = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0) && got > 0) {
        hash.Update(buffer.data(), got);
    }
    CloseHandle(file);
    // Tested after CloseHandle, so the handle is closed on this path too.
    if (!described || !read) {
        return "cannot be read to its end";
    }
    // Windows gives the size in two halves: high 1 and low 0 make 4294967296 bytes.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return "size " + std::to_string(size) + " bytes, modified " + TimeText(modified) + " UTC, SHA-256 " +
           DigestHex(hash.Finish());
}

} // namespace

std::string RenderSupportReport(const DoctorReport& report)
{
    std::string text = "KOVRANE support report\n";
    text += std::string(kSupportReportNotice) + "\n";
    SYSTEMTIME local{};
    SYSTEMTIME utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    text += "  written: " + TimeText(local) + " local time, " + TimeText(utc) + " UTC\n";
    text += std::string("  tool: kovrane-host ") + PackageVersion() + "\n";
    text += std::string("  command line: ") + GetCommandLineA() + "\n";
    text += "  account: " + SystemName([](char* name, DWORD* size) { return GetUserNameA(name, size) != 0; }, "USERNAME") +
            "\n";
    text += "  machine: " + SystemName([](char* name, DWORD* size) { return GetComputerNameA(name, size) != 0; },
                                        "COMPUTERNAME") +
            "\n\n";
    text += RenderDoctorText(report);
    text += "\nsystem\n";
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool process64 = sizeof(void*) == 8;
    text += "  Windows " + WindowsVersion() + "\n";
    // A 64-bit process runs only on 64-bit Windows, and wow64 marks a 32-bit process there, so
    // either one proves a 64-bit system.
    text += std::string("  system: ") + (process64 || wow64 ? "64-bit" : "32-bit") + "\n";
    text += std::string("  process: ") + (process64 ? "64-bit" : "32-bit") + "\n";
    std::array<char, 4096> path{};
    const DWORD pathLength = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    text += "  PATH=" + (pathLength > 0 && pathLength < path.size() ? std::string(path.data(), pathLength)
                                                                    : std::string("(not set or too long)")) +
            "\n";
    text += "\nfiles examined\n";
    for (const ExaminedFile& file : report.files) {
        text += "  " + file.path + "  version " + file.version + "\n    " + FileFacts(file.path) + "\n";
    }
    // REGEDIT4 heads the ANSI form of .reg files, which matches the single-byte strings that
    // ExportKey gets from the A functions.
    text += "\nregistry keys the driver reads\nREGEDIT4\n\n";
    for (const ReadKey& key : report.keys) {
        text += ExportKey(key);
    }
    if (report.open.ran) {
        text += "trace of the open\n";
        // A failure is the likelier reason for an empty trace, so it is named first; the general
        // explanation is for an open that ended normally.
        if (report.open.trace.empty() && !report.open.failure.empty()) {
            text += "  (no trace lines before it ended: " + report.open.failure + ")\n";
        } else if (report.open.trace.empty()) {
            text += "  (no trace lines: the driver traces the frames that the board path sends and waits for, "
                    "and an open alone sends none; with \"CANMonitor\" 0 or on the channel path it writes none)\n";
        }
        for (const std::string& line : report.open.trace) {
            text += "  " + line + "\n";
        }
    }
    return text;
}
