// What the doctor's checks share: the report's lines and examined files, and
// values, numbers and registry roots as the report prints them.
#include "field/doctor/doctor_context.h"

#include <array>
#include <cstdio>

#include "interfaces/board_interface.h"
#include "interfaces/channel_interface.h"
#include "interfaces/hw_registry_interface.h"

// Collects the report's text and examined files for the checks, and gives them shared wordings for
// roles, bytes, numbers and registry roots. Line formats its text and appends it to the newest
// section, so a check has to call Section before its first Line, or its text lands under the
// previous check's title.
void DoctorContext::Line(const char* format, ...)
{
    // A longer line is cut to 1023 characters and its terminator.
    std::array<char, 1024> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // back() on an empty vector is undefined, so a line that comes before any section opens one
    // without a title.
    if (report.sections.empty()) {
        Section("");
    }
    report.sections.back().lines.emplace_back(text.data());
}

void DoctorContext::Examined(const std::string& path, const std::string& version)
{
    // Compared without regard to case, as Windows file names are. For a path already listed, the
    // first version stays.
    for (const ExaminedFile& file : report.files) {
        if (lstrcmpiA(file.path.c_str(), path.c_str()) == 0) {
            return;
        }
    }
    report.files.push_back({path, version});
}

const char* RoleName(LibraryRole role)
{
    switch (role) {
    case LibraryRole::Channel:
        return "channel library";
    case LibraryRole::HwRegistry:
        return "hardware-registry library";
    case LibraryRole::Board:
        return "board library";
    }
    return "";
}

std::vector<const char*> LookedUp(LibraryRole role)
{
    std::vector<const char*> names;
    switch (role) {
    case LibraryRole::Channel:
        names.assign(kChannelEntryNames.begin(), kChannelEntryNames.end());
        break;
    case LibraryRole::HwRegistry:
        // The two version functions come first, ahead of the table's entries.
        names = {kHwRegistryGetVersionName, kHwRegistryCheckVersionName};
        for (const HwRegistryEntryInfo& entry : kHwRegistryEntries) {
            names.push_back(entry.name);
        }
        break;
    case LibraryRole::Board:
        names.assign(kBoardEntryNames.begin(), kBoardEntryNames.end());
        break;
    }
    return names;
}

std::string JoinList(const std::vector<std::string>& items, const char* separator)
{
    std::string joined;
    for (const std::string& item : items) {
        // {"a", "b"} with ", " gives "a, b". Empty items at the front add no separator, since
        // nothing is joined yet.
        joined += joined.empty() ? "" : separator;
        joined += item;
    }
    return joined;
}

std::string Printable(const std::string& text)
{
    std::string shown = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE4 would be negative and print as more than two
        // hex digits; as unsigned char it gives \xE4.
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code > 0x7E) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\x%02X", code);
            shown += escape.data();
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

std::string NumberText(std::uint32_t value)
{
    // The longest text, "4294967295 (0xFFFFFFFF)", takes 23 characters and the terminator.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%u (0x%X)", static_cast<unsigned>(value), static_cast<unsigned>(value));
    return text.data();
}

const char* RootName(HKEY root)
{
    return root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}
