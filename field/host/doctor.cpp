/*
 * Builds the doctor's text report and, beside it, a prediction and a one-line diagnosis of the
 * next CANOpen. RunDoctor loads the driver, examines the channel and hardware-registry libraries
 * as files, reads the registry values by the driver's rules, and then examines the board library,
 * whose name comes from that registry. From these facts it derives the path that the driver will
 * take and what blocks it, and on request opens the line once to compare. Text and problem counts
 * go through one Report that writes into the DoctorReport, so the order of the calls is the order
 * of the printed sections.
 */
#include "field/host/doctor.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "backends/channel_bit_timing.h"
#include "config/error_boxes.h"
#include "config/registry_keys.h"
#include "config/windows_registry.h"
#include "field/host/driver_library.h"
#include "field/host/library_search.h"
#include "field/host/pe_file.h"
#include "interfaces/board_interface.h"
#include "interfaces/channel_interface.h"
#include "interfaces/hw_registry_interface.h"

namespace {

// Opens a key in the 64-bit registry view, which a 32-bit process does not get by default. Any
// failure gives a null key, so "absent" and "no access" look the same to the caller.
HKEY Open64(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, kConfigKeyAccess | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Writes into a DoctorReport owned by the caller, which must outlive it. It keeps no state of its
// own, so the counts and the text can be read from that object at any time.
class Report {
public:
    explicit Report(DoctorReport& report) : report_(report) {}

    // The attribute lets the compiler check the arguments against the format. The numbers are 2
    // and 3 because the hidden this pointer counts as argument 1.
    __attribute__((format(gnu_printf, 2, 3))) void Line(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Append(format, args);
        va_end(args);
        report_.text += '\n';
    }
    // Puts a blank line before each section but the first. The title is passed as an argument and
    // not as the format, so a percent sign in a library name stays plain text.
    void Section(const char* title) { report_.text += report_.text.empty() ? "" : "\n", Line("%s", title); }

    // A problem line: what is wrong, then the fix. blocking: no line can open.
    void Problem(bool blocking, const std::string& what, const std::string& fix)
    {
        // Appended directly and not through Append, so that long paths and search lists are not
        // cut at its buffer size.
        report_.text += "problem: " + what + "; fix: " + fix + "\n";
        ++report_.problems;
        // The flag is set and not cleared again: one blocking problem decides the closing verdict,
        // whatever follows it.
        if (blocking) {
            report_.blocking = true;
        }
    }

private:
    void Append(const char* format, va_list args)
    {
        // One call adds at most 1023 characters; vsnprintf cuts the rest and still ends the text
        // with a NUL.
        std::array<char, 1024> text{};
        std::vsnprintf(text.data(), text.size(), format, args);
        report_.text += text.data();
    }

    DoctorReport& report_;
};


// Puts the separator between items, none at the ends: "a" and "b" with "; " give "a; b", and an
// empty list gives an empty text.
std::string JoinList(const std::vector<std::string>& items, const char* separator)
{
    std::string joined;
    for (const std::string& item : items) {
        joined += joined.empty() ? "" : separator;
        joined += item;
    }
    return joined;
}

// ---------------------------------------------------------------- libraries

enum class Role { Channel, HwRegistry, Board };

// What ExamineLibrary learned about one library. The defaults describe one that cannot be used:
// loadable stays false until the last file check has passed, and the lists of missing entries are
// filled only after that.
struct Library {
    Role role = Role::Channel;
    std::string name;
    LibrarySearch search;
    PeFile file;
    bool loadable = false;                 // LoadLibraryA would load it
    std::vector<std::string> missing;      // entry points the driver looks up that it lacks
    std::vector<std::string> missingNeeded; // of those, the ones without which it cannot serve
    // 1 means that no missing entry has been met. CheckEntries moves it away from 1 once, together
    // with firstMissing, so a negative code implies that the pointer is set.
    std::int32_t bindingCode = 1;          // hardware registry: what binding its groups gives
    // Points into the entry table itself, so it stays valid when the Library is returned or
    // copied.
    const HwRegistryEntryInfo* firstMissing = nullptr; // hardware registry: the entry that gives that code
};

const char* RoleName(Role role)
{
    switch (role) {
    case Role::Channel:
        return "channel library";
    case Role::HwRegistry:
        return "hardware-registry library";
    case Role::Board:
        return "board library";
    }
    return "";
}

bool Exports(const PeFile& file, const char* name) { return HasExport(file, name); }

// The simulation can hide a stand-in: KOVRANE_SIM_ABSENT lists the file names
// (';' or ',' between them) of the stand-ins that refuse to load.
bool HiddenBySimulation(const std::string& fileName)
{
    std::array<char, 1024> list{};
    const DWORD length = GetEnvironmentVariableA("KOVRANE_SIM_ABSENT", list.data(), static_cast<DWORD>(list.size()));
    // 0 means unset or empty. If the buffer is too small, Windows returns the size it needs, which
    // is at least the buffer size; such a list is ignored as a whole.
    if (length == 0 || length >= list.size()) {
        return false;
    }
    const std::string_view names(list.data(), length);
    std::size_t start = 0;
    // The last name has no separator behind it: end then becomes the size of the list, start moves
    // one past it and the loop stops. "a.dll; b.dll" gives "a.dll" and, once trimmed, "b.dll".
    while (start <= names.size()) {
        std::size_t end = names.find_first_of(";,", start);
        if (end == std::string_view::npos) {
            end = names.size();
        }
        std::string name(names.substr(start, end - start));
        while (!name.empty() && name.front() == ' ') {
            name.erase(0, 1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        // Empty names, as between two separators in a row, are skipped; case does not matter, as
        // with file names on Windows.
        if (!name.empty() && lstrcmpiA(name.c_str(), fileName.c_str()) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Compares the file's export table with the names that the driver looks up. It reads library.file,
// so it may run only after ReadPeFile has succeeded.
void CheckEntries(Library& library)
{
    switch (library.role) {
    case Role::Channel:
        for (std::size_t i = 0; i < kChannelEntryNames.size(); ++i) {
            if (!Exports(library.file, kChannelEntryNames[i])) {
                library.missing.push_back(kChannelEntryNames[i]);
                // The index in the name table doubles as the ChannelEntry value, so the two must
                // keep the same order.
                if (IsCalledChannelEntry(static_cast<ChannelEntry>(i))) {
                    library.missingNeeded.push_back(kChannelEntryNames[i]);
                }
            }
        }
        break;
    case Role::HwRegistry:
        // The two version functions count as needed: without them the driver refuses the library
        // and turns to the profile. The table entries below are merely missing, and lead to a
        // binding code instead.
        for (const char* name : {kHwRegistryGetVersionName, kHwRegistryCheckVersionName}) {
            if (!Exports(library.file, name)) {
                library.missing.push_back(name);
                library.missingNeeded.push_back(name);
            }
        }
        for (const HwRegistryEntryInfo& entry : kHwRegistryEntries) {
            if (!Exports(library.file, entry.name)) {
                library.missing.push_back(entry.name);
                // Later missing entries are still listed but do not change the code, because the
                // driver's binding reports the first gap that it meets.
                if (library.bindingCode == 1) {
                    library.bindingCode = entry.failureCode; // the first missing one, in table order
                    library.firstMissing = &entry;
                }
            }
        }
        break;
    case Role::Board:
        // Nothing is put in missingNeeded here: which board entries an open needs depends on where
        // the configuration comes from, and RunDoctor decides that later.
        for (std::size_t i = 0; i < kBoardEntryNames.size(); ++i) {
            if (!Exports(library.file, kBoardEntryNames[i])) {
                library.missing.push_back(kBoardEntryNames[i]);
            }
        }
        break;
    }
}

// Reports on one library and returns at the first reason why it could not be loaded, so a single
// fault does not bring a row of follow-up problems. The problems raised here do not block: whether
// a line can still open depends on the other libraries and is settled in the prediction.
Library ExamineLibrary(Report& report, Role role, const std::string& name, const std::string& dllDir)
{
    Library library;
    library.role = role;
    library.name = name;
    library.search = SearchLibrary(name, dllDir);
    report.Section((std::string(RoleName(role)) + " " + name).c_str());
    if (library.search.found.empty()) {
        report.Line("  not found (searched: %s)", JoinList(library.search.searched, "; ").c_str());
        return library;
    }
    report.Line("  found: %s", library.search.found.c_str());
    library.file = ReadPeFile(library.search.found);
    const PeFile& file = library.file;
    // These three states end the check before the machine and version lines. A damaged file goes
    // on a little further, so the report can still say which file it is.
    if (file.status == PeStatus::Missing || file.status == PeStatus::Unreadable || file.status == PeStatus::NotPe) {
        report.Problem(false, library.search.found + " is no library the driver can load: " + file.damage,
                       "replace it with the vendor's file " + name);
        return library;
    }
    report.Line("  machine: %s", MachineName(file.machine, file.pe32Plus).c_str());
    report.Line("  file version: %s%s%s", VersionText(file).c_str(), file.description.empty() ? "" : ", ",
                file.description.c_str());
    if (file.standIn) {
        report.Line("  this is KOVRANE's simulation stand-in of %s, not the vendor's library", file.standInOf.c_str());
    }
    if (file.status == PeStatus::Damaged) {
        report.Problem(false, library.search.found + " is damaged: " + file.damage + "; the driver cannot load it",
                       "reinstall the vendor's " + name);
        return library;
    }
    // A 32-bit process can load 32-bit x86 images only, so both the machine and the header format
    // must fit.
    if (file.machine != kMachineI386 || file.pe32Plus) {
        report.Problem(false,
                       library.search.found + " is built for " + MachineName(file.machine, file.pe32Plus) +
                           "; the 32-bit driver cannot load it",
                       "install the 32-bit (x86) " + name + " of the vendor's package where the driver finds it");
        return library;
    }
    if (!file.isDll) {
        report.Problem(false, library.search.found + " is a program, not a library", "reinstall the vendor's " + name);
        return library;
    }
    // If there is no separator, find_last_of gives npos; npos + 1 wraps to 0 and the whole text is
    // the file name.
    const std::string fileName = library.search.found.substr(library.search.found.find_last_of("\\/") + 1);
    if (file.standIn && HiddenBySimulation(fileName)) {
        report.Line("  KOVRANE_SIM_ABSENT names it: this stand-in refuses to load");
        return library;
    }
    // Set before the entry points are checked: a library that lacks entries still loads, and the
    // driver's reaction to the gap is judged separately.
    library.loadable = true;
    CheckEntries(library);
    if (library.missing.empty()) {
        report.Line("  entry points: all that the driver looks up are present");
    } else {
        report.Line("  entry points missing: %s", JoinList(library.missing, ", ").c_str());
    }
    return library;
}

// ----------------------------------------------------------------- registry

const char* RootName(HKEY root) { return root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

// Types without a case of their own are shown by number, as "type 6", so an odd value in the
// registry still gives a readable line.
std::string TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
        return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "type " + std::to_string(type);
    }
}

// Shows a number both ways, as "53248 (0xD000)". The longest text, for 0xFFFFFFFF, has 23
// characters and fits the buffer.
std::string NumberText(std::uint32_t value)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%u (0x%X)", static_cast<unsigned>(value), static_cast<unsigned>(value));
    return text.data();
}

// A text as the report shows it: printable characters as they are, others as \xNN.
std::string Printable(const std::string& text)
{
    std::string shown = "\"";
    for (const char c : text) {
        // Through unsigned char, so that a byte such as 0xE4 prints as \xE4; a signed char would
        // be widened as a negative number and print more digits than the buffer holds.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
            shown += escape.data();
        } else {
            shown += c;
        }
    }
    return shown + "\"";
}

// What is stored, kept apart from what the driver makes of it. With keyOpen or exists false, the
// type and size mean nothing.
struct Found {
    bool keyOpen = false;
    bool exists = false;
    DWORD type = REG_NONE;
    DWORD size = 0;
};

Found Look(HKEY key, const char* name)
{
    Found found;
    found.keyOpen = key != nullptr;
    if (key != nullptr) {
        // With no data buffer the call returns just the type and the size, so a value of whatever
        // length can be looked at.
        found.exists = RegQueryValueExA(key, name, nullptr, &found.type, nullptr, &found.size) == ERROR_SUCCESS;
    }
    return found;
}

// Reads each value twice from the same open key: Look for its stored form, then the driver's own
// query function for what it takes. The report can so show both and explain a difference. The
// views are held by reference and must outlive the reader.
class RegistryReader {
public:
    RegistryReader(Report& report, const RegistryViews& views) : report_(report), views_(views) {}

    // One number read: shows it, judges it by the driver's rule, and leaves
    // the value the driver takes in value (which holds the default on entry).
    void Number(HKEY root, const std::string& path, const char* name, std::uint32_t& value,
                const std::string& defaultText)
    {
        const HKEY key = views_.open(root, path.c_str());
        const Found found = Look(key, name);
        // Using the configuration code's own query instead of a second set of rules keeps the
        // report in step with what that code accepts.
        const ConfigTake take = QueryConfigNumber(key, name, value);
        CloseConfigKey(key);
        Show(root, path, name, found);
        const std::string where = std::string(RootName(root)) + "\\" + path + " \"" + name + "\"";
        switch (take) {
        case ConfigTake::Taken:
            report_.Line("    the driver takes %s", NumberText(value).c_str());
            // The driver judges by size and not by type: a 4-byte REG_BINARY holding 01 00 00 00
            // is taken as 1. It works, so the problem does not block.
            if (found.type != REG_DWORD) {
                report_.Problem(false,
                                where + " is " + TypeName(found.type) + "; the driver takes its 4 bytes as the number " +
                                    NumberText(value),
                                "store it as REG_DWORD");
            }
            break;
        case ConfigTake::NoKey:
        case ConfigTake::NoValue:
            report_.Line("    not set: the driver takes %s", defaultText.c_str());
            // An absent value may have been written by a 64-bit tool into the other view; look
            // there before leaving it at "not set".
            Other64(root, path, name, found);
            break;
        default:
            report_.Line("    the driver ignores it (%s, %lu bytes; it reads exactly 4) and takes %s",
                         TypeName(found.type).c_str(), found.size, defaultText.c_str());
            report_.Problem(false, where + " is " + TypeName(found.type) + " of " + std::to_string(found.size) +
                                       " bytes, which the driver ignores",
                            "store it as REG_DWORD");
            break;
        }
    }

    // One text read into capacity bytes; value holds what the driver takes.
    void Text(HKEY root, const std::string& path, const char* name, DWORD capacity, const char* fallback,
              std::string& value)
    {
        const HKEY key = views_.open(root, path.c_str());
        const Found found = Look(key, name);
        // capacity must not exceed these 256 bytes, since the query is told that it may fill that
        // many.
        std::array<char, 256> taken{};
        const ConfigTake take = QueryConfigText(key, name, taken.data(), capacity, fallback);
        CloseConfigKey(key);
        value = taken.data();
        Show(root, path, name, found);
        const std::string where = std::string(RootName(root)) + "\\" + path + " \"" + name + "\"";
        switch (take) {
        case ConfigTake::Taken:
            report_.Line("    the driver takes %s", Printable(value).c_str());
            // As with numbers, another type is accepted if the bytes fit; the report shows the
            // text that came out of them.
            if (found.type != REG_SZ) {
                report_.Problem(false,
                                where + " is " + TypeName(found.type) + "; the driver takes its bytes as the text " +
                                    Printable(value),
                                "store it as REG_SZ");
            }
            break;
        case ConfigTake::NoKey:
        case ConfigTake::NoValue:
            report_.Line("    not set: the driver takes the default %s", Printable(value).c_str());
            Other64(root, path, name, found);
            break;
        case ConfigTake::Unterminated:
            report_.Line("    the driver ignores it (it fills %lu bytes with no terminating NUL) and takes %s",
                         capacity, Printable(value).c_str());
            // One byte of the capacity belongs to the terminating NUL, so the advice names one
            // character less than the number of bytes.
            report_.Problem(false, where + " has no terminating NUL within " + std::to_string(capacity) + " bytes",
                            "store it as REG_SZ of at most " + std::to_string(capacity - 1) + " characters");
            break;
        default:
            report_.Line("    the driver ignores it (%lu bytes; it reads at most %lu) and takes %s", found.size, capacity,
                         Printable(value).c_str());
            report_.Problem(false,
                            where + " is " + std::to_string(found.size) + " bytes long, more than the driver's " +
                                std::to_string(capacity),
                            "store it as REG_SZ of at most " + std::to_string(capacity - 1) + " characters");
            break;
        }
    }

    // Tells whether the driver's own view has the key. A key that exists just in the 64-bit view
    // raises a problem but still counts as absent, because the driver will not see it.
    bool KeyExists(HKEY root, const std::string& path)
    {
        const HKEY key = views_.open(root, path.c_str());
        // Closed before the tests below, which compare the handle with null and do not use it
        // again.
        CloseConfigKey(key);
        if (key == nullptr && views_.open64 != nullptr && root == HKEY_LOCAL_MACHINE) {
            const HKEY other = views_.open64(root, path.c_str());
            CloseConfigKey(other);
            if (other != nullptr) {
                report_.Problem(false,
                                std::string(RootName(root)) + "\\" + path +
                                    " exists only in the 64-bit registry view, which the 32-bit driver cannot see",
                                "create it in the 32-bit view (HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\" +
                                    path.substr(sizeof "Software\\" - 1) + ", or with %windir%\\SysWOW64\\regedit.exe)");
            }
        }
        return key != nullptr;
    }

private:
    // Prints where the value was looked for and what is stored there. The line on what the driver
    // takes is left to the caller, which knows the default.
    void Show(HKEY root, const std::string& path, const char* name, const Found& found)
    {
        report_.Line("  %s\\%s \"%s\"", RootName(root), path.c_str(), name);
        if (!found.keyOpen) {
            report_.Line("    key not found");
        } else if (!found.exists) {
            report_.Line("    value not found");
        } else {
            report_.Line("    found: %s, %lu bytes", TypeName(found.type).c_str(), found.size);
        }
    }

    // A value that the driver's view lacks but the 64-bit view holds.
    void Other64(HKEY root, const std::string& path, const char* name, const Found& found)
    {
        // Does nothing without a second view, for the user's hive, or if the driver's view already
        // holds the value. The root test comes from redirection: HKEY_LOCAL_MACHINE\Software is
        // split by bitness, the user's own settings are shared.
        if (views_.open64 == nullptr || root != HKEY_LOCAL_MACHINE || found.exists) {
            return;
        }
        const HKEY key = views_.open64(root, path.c_str());
        const Found other = Look(key, name);
        CloseConfigKey(key);
        if (other.exists) {
            report_.Problem(false,
                            std::string(RootName(root)) + "\\" + path + " \"" + name +
                                "\" exists only in the 64-bit registry view, which the 32-bit driver cannot see",
                            "set it in the 32-bit view (HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\" +
                                path.substr(sizeof "Software\\" - 1) + ", or with %windir%\\SysWOW64\\regedit.exe)");
        }
    }

    Report& report_;
    const RegistryViews& views_;
};

std::string HexByte(std::uint8_t value)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%02X", static_cast<unsigned>(value));
    return text.data();
}

// ------------------------------------------------------------------- driver

bool ExamineDriver(Report& report, const DoctorOptions& options, DriverLibrary& driver)
{
    report.Section("KOVRANE.dll");
    // A driver that does not load is a blocking problem, yet the doctor goes on: libraries and
    // registry can be examined without it. RunDoctor skips the open by testing driver.module.
    LineText error;
    if (!LoadDriverLibrary(options.driverPath.c_str(), driver, error)) {
        report.Line("  %s", error.CStr());
        report.Problem(true, "the driver library " + options.driverPath + " cannot be loaded",
                       "put KOVRANE.dll beside kovrane-host.exe or give its path with --dll");
        return false;
    }
    const std::string path = options.driverPath;
    std::array<char, MAX_PATH> loaded{};
    const DWORD length = GetModuleFileNameA(driver.module, loaded.data(), static_cast<DWORD>(loaded.size()));
    // GetModuleFileNameA returns 0 on failure and the full buffer size when it had to cut the
    // path; in both cases the path given in the options is shown instead.
    const std::string loadedPath = length > 0 && length < loaded.size() ? std::string(loaded.data(), length) : path;
    report.Line("  loaded: %s", loadedPath.c_str());
    const PeFile file = ReadPeFile(loadedPath);
    report.Line("  version: %s%s%s", VersionText(file).c_str(), file.description.empty() ? "" : ", ",
                file.description.c_str());
    if (!file.hasVersion) {
        report.Problem(false, loadedPath + " carries no version resource", "install KOVRANE.dll from a release package");
    }
    std::string ordinals;
    bool inOrder = true;
    for (std::size_t i = 0; i < kDriverExports.size(); ++i) {
        const std::string name(kDriverExports[i].name);
        const std::uint32_t ordinal = ExportOrdinal(file, name);
        ordinals += (i == 0 ? "" : ", ") + name + " @" + std::to_string(ordinal);
        // One wrong ordinal makes this false for good, while the loop runs on so that the line
        // still lists the ordinal of each export.
        inOrder = inOrder && ordinal == kDriverExports[i].ordinal;
    }
    report.Line("  exports: %s%s", ordinals.c_str(), inOrder ? " (ordinals 1-5 as the host expects)" : "");
    if (!inOrder) {
        report.Problem(true, loadedPath + " does not export the five entry points on ordinals 1 to 5",
                       "install KOVRANE.dll from a release package");
    }
    return true;
}

// --------------------------------------------------------------------- open

void OpenOnce(Report& report, const DoctorOptions& options, const DriverLibrary& driver, DoctorReport& out)
{
    // Needs the finished prediction and diagnosis in out: the first gives the board library to
    // look for, the second goes into the problem text if the open fails.
    report.Section(("open at " + std::to_string(options.rate) + " kbit/s").c_str());
    out.openResult = driver.open(options.rate);
    // Both module paths are taken between open and close, so they describe the process while the
    // line is in use.
    out.loadedChannel = LoadedModulePath(kChannelLibraryName);
    // The board library is the module named by the name the driver was given;
    // look it up by its file name.
    std::string boardName = out.prediction.boardLibrary;
    const std::size_t slash = boardName.find_last_of("\\/");
    if (slash != std::string::npos) {
        boardName = boardName.substr(slash + 1);
    }
    // The prediction holds the path at which the board library was found. It is empty when the
    // search failed, and then there is no module to ask for.
    out.loadedBoard = boardName.empty() ? std::string() : LoadedModulePath(boardName.c_str());
    report.Line("  CANOpen(%u) returned %d", static_cast<unsigned>(options.rate), out.openResult);
    // The channel library is asked first because the driver tries that path first; the board
    // library is named only when no channel library is loaded.
    if (!out.loadedChannel.empty()) {
        report.Line("  in use: the channel library %s (channel path)", out.loadedChannel.c_str());
    } else if (!out.loadedBoard.empty()) {
        report.Line("  in use: the board library %s (board path, the controller runs at %u kbit/s)",
                    out.loadedBoard.c_str(), static_cast<unsigned>(BoardRateRunning(options.rate)));
    } else {
        report.Line("  in use: no vendor library is loaded in this process");
    }
    driver.close();
    report.Line("  CANClose: the line is closed again");
    // 1 is the single success value; whatever else comes back blocks, even if the checks before it
    // found nothing.
    if (out.openResult != 1) {
        report.Problem(true, "CANOpen(" + std::to_string(options.rate) + ") returned " + std::to_string(out.openResult),
                       "see the problems above; " + out.diagnosis);
    }
}

} // namespace

// The registry as the driver sees it, plus the 64-bit view where there is a second one. open64 is
// set only for a 32-bit process on 64-bit Windows; otherwise it is left alone and the checks that
// need it are skipped.
RegistryViews SystemRegistryViews()
{
    RegistryViews views;
    views.open = OpenConfigKey;
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        views.open64 = Open64;
    }
    return views;
}

DoctorReport RunDoctor(const DoctorOptions& options)
{
    DoctorReport out;
    Report report(out);
    RegistryViews views = options.views;
    // Lets a caller put its own registry functions in place of the system's; with no open function
    // the real registry is used.
    if (views.open == nullptr) {
        views = SystemRegistryViews();
    }
    DriverLibrary driver;
    ExamineDriver(report, options, driver);

    // The libraries, in the order the driver tries them.
    const Library channel = ExamineLibrary(report, Role::Channel, kChannelLibraryName, options.dllDir);
    const Library hwRegistry = ExamineLibrary(report, Role::HwRegistry, kHwRegistryLibraryName, options.dllDir);
    // These two cases differ: without a version function the library is refused and the profile is
    // read, while another missing entry leaves it in use with a negative binding code.
    if (hwRegistry.loadable && !hwRegistry.missingNeeded.empty()) {
        report.Line("  without %s the driver refuses the library and reads the tool suite's profile",
                    JoinList(hwRegistry.missingNeeded, " and ").c_str());
    }
    if (hwRegistry.loadable && hwRegistry.bindingCode < 0) {
        const HwRegistryEntryInfo& first = *hwRegistry.firstMissing;
        report.Line("  binding its entry points gives the code %d: %s of group %d is missing (the first missing "
                    "entry in the driver's table order%s)",
                    static_cast<int>(hwRegistry.bindingCode), first.name, first.group,
                    first.failureCode == -11 ? "; -11 stands for XAT_GetDefaultHwEntry or XAT_GetNewCardType" : "");
    }

    // The registry chain.
    report.Section("registry (as the 32-bit driver reads it)");
    RegistryReader registry(report, views);
    // Filled by the read below, with the default name if the value is not usable. ExamineLibrary
    // needs it, which is why the board library comes after the registry.
    std::string boardLibraryName;
    registry.Text(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, kBoardLibraryNameSize, kDefaultBoardLibraryName,
                  boardLibraryName);
    std::uint32_t monitor = 0;
    registry.Number(HKEY_LOCAL_MACHINE, kDriverKey, kMonitorValue, monitor, "0 (no trace)");
    report.Line("    trace: %s", monitor != 0 ? "on (board path only)" : "off");
    // Decides where the board configuration comes from: with a loadable library that has both
    // version functions the driver tries the hardware registry, otherwise it reads the profile.
    // The prediction, the weight of board type 100 and the needed board entries all hang on it.
    const bool hwRegistryTried = hwRegistry.loadable && hwRegistry.missingNeeded.empty();
    const bool gate = registry.KeyExists(HKEY_LOCAL_MACHINE, kHardwareRegistryKey);
    report.Line("  HKEY_LOCAL_MACHINE\\%s: %s", kHardwareRegistryKey,
                gate ? "present (the hardware registry is read)" : "not found");
    if (hwRegistryTried) {
        report.Line("  the tool suite's profile is read only when %s refuses its version check:", kHwRegistryLibraryName);
    }
    std::string profile;
    registry.Text(HKEY_CURRENT_USER, kSettingsKey, kHardwareProfileValue, kHardwareProfileSize, kDefaultHardwareProfile,
                  profile);
    // The profile name just read completes the key for the three numbers below, so the reads
    // cannot change places.
    const std::string profileKey = std::string(kProfilesKeyPrefix) + profile;
    // These start values are what remains if the profile holds nothing usable. Number leaves the
    // driver's choice in them, and the prediction prints them.
    std::uint32_t boardType = kDefaultBoardType;
    std::uint32_t location = kInitialBoardLocation;
    std::uint32_t irq = kInitialBoardIrq;
    registry.Number(HKEY_CURRENT_USER, profileKey, kBoardTypeValue, boardType, "1");
    registry.Number(HKEY_CURRENT_USER, profileKey, kLocationValue, location,
                    "the value of the last CANOpen, 53248 (0xD000) at load");
    registry.Number(HKEY_CURRENT_USER, profileKey, kIrqValue, irq, "the value of the last CANOpen, 11 at load");
    // Repeats the driver's own adjustment, so that the predicted location is the one really used
    // and not the one stored in the profile.
    if (UsesZeroLocation(boardType)) {
        report.Line("    board type %u: the driver sets the location to 0", static_cast<unsigned>(boardType));
        location = 0;
    }
    if (boardType == kRejectedBoardType) {
        report.Line("    board type 100: the driver will show the profile error box \"%s\" (caption %s) and CANOpen "
                    "returns 0",
                    kProfileErrorText, kProfileErrorCaption);
        if (hwRegistryTried) { // otherwise it blocks the line: see the prediction
            report.Problem(false,
                           "board type 100 in profile " + profile +
                               ": the driver will show the profile error box whenever the hardware-registry library "
                               "refuses its version",
                           "set \"Boardtype\" in HKEY_CURRENT_USER\\" + profileKey + " to the type of the board");
        }
    }

    // The board library that VCIDLL names.
    const Library board = ExamineLibrary(report, Role::Board, boardLibraryName, options.dllDir);

    // Stand-ins belong to the simulation: one that the driver would load from
    // anywhere but the folder given with --dll-dir, or beside a vendor
    // library, mixes the simulation into a real installation.
    bool vendorFound = false;
    for (const Library* library : {&channel, &hwRegistry, &board}) {
        vendorFound = vendorFound || (library->file.status == PeStatus::Read && !library->file.standIn);
    }
    for (const Library* library : {&channel, &hwRegistry, &board}) {
        if (!library->file.standIn) {
            continue;
        }
        // The folder without its last separator; the --dll-dir text is brought to the same form
        // below so that the two can be compared.
        const std::string folder = library->search.found.substr(0, library->search.found.find_last_of("\\/"));
        std::array<char, MAX_PATH> full{};
        const DWORD fullLength =
            GetFullPathNameA(options.dllDir.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        // Falls back to the folder as given if it cannot be made absolute: a result of 0 is a
        // failure, one not below the buffer size means that it did not fit.
        std::string dllDir = fullLength > 0 && fullLength < full.size() ? std::string(full.data(), fullLength)
                                                                        : options.dllDir;
        while (!dllDir.empty() && (dllDir.back() == '\\' || dllDir.back() == '/')) {
            dllDir.pop_back();
        }
        const bool fromDllDir = !dllDir.empty() && lstrcmpiA(folder.c_str(), dllDir.c_str()) == 0;
        if (vendorFound || !fromDllDir) {
            report.Problem(false,
                           "the driver would load the simulation stand-in " + library->search.found +
                               (vendorFound ? " beside the vendor's libraries" : " in place of the vendor's " + library->name),
                           "remove the stand-ins from that folder (they belong in the package's sim folder, used with "
                           "--dll-dir) and install the vendor's " + library->name);
        }
    }

    // What the next CANOpen does.
    DoctorPrediction& prediction = out.prediction;
    prediction.boardFromProfile = !hwRegistryTried;
    prediction.boardType = boardType;
    prediction.boardLibrary = board.search.found;
    // Without a rate from the caller the prediction is worked out for 125 kbit/s, and the report
    // then prints the table of rates instead of one timing.
    const std::uint32_t rate = options.haveRate ? options.rate : 125;
    prediction.timing = LookupBoardBitTiming(rate);
    prediction.runsAt = BoardRateRunning(rate);

    // Collects reasons first and reports them later, because their weight depends on the path, and
    // the path in turn on whether this list is empty.
    std::vector<std::string> boardBlocks;
    if (!board.loadable) {
        const std::string named = boardLibraryName == kDefaultBoardLibraryName
                                      ? "the board library '" + boardLibraryName + "'"
                                      : "the board library '" + boardLibraryName + "' that VCIDLL names";
        boardBlocks.push_back(named + (board.search.found.empty() ? " is not found" : " cannot be loaded"));
    } else {
        const bool registryMode = hwRegistryTried;
        for (const std::string& name : board.missing) {
            // Counts only entries that an open needs; other gaps were listed with the library. The
            // prepare call depends on the configuration: with the hardware registry a missing
            // VCI2_PrepareBoard blocks and a missing VCI_PrepareBoard does not, with the profile
            // it is the other way round.
            const bool forOpen = name == "VCI_InitCan" || name == "VCI_SetAccMask" || name == "VCI_ConfigQueue" ||
                                 name == "VCI_AssignRxQueObj" || name == "VCI_StartCan" ||
                                 (name == "VCI_PrepareBoard" && !registryMode) ||
                                 (name == "VCI2_PrepareBoard" && registryMode);
            if (forOpen) {
                boardBlocks.push_back("the board library lacks " + name);
            }
        }
    }
    // Blocks only if the profile is sure to be read. With the hardware registry in play it was
    // reported above as a problem that does not block.
    if (boardType == kRejectedBoardType && !hwRegistryTried) {
        boardBlocks.push_back("board type 100 in profile " + profile + ": the driver will show the profile error box");
    }

    report.Section("prediction for the next CANOpen");
    report.Line("  (libraries searched for as the driver's own load in this program would; a host server also "
                "searches its own folder first)");
    // Three cases. A complete channel library is tried first and may fall through to the board;
    // one that loads but lacks a called entry ends the open there; one that does not load leaves
    // the board path alone.
    if (channel.loadable && channel.missingNeeded.empty()) {
        prediction.path = PredictedPath::ChannelFirst;
        report.Line("  the channel path first: %s loads; a channel device is only known by opening", channel.name.c_str());
        if (LookupChannelBitTiming(rate) == nullptr) {
            report.Line("  the channel path knows no %u kbit/s: with a device present CANOpen returns 0",
                        static_cast<unsigned>(rate));
        }
        report.Line("  without a device it goes on to the board path:");
    } else if (channel.loadable) {
        prediction.path = PredictedPath::ChannelFails;
        report.Problem(true,
                       channel.search.found + " lacks " + JoinList(channel.missingNeeded, ", ") +
                           ": CANOpen returns 0 and the board path is not tried",
                       "install the vendor's complete " + channel.name);
    } else {
        // The only case in which the board reasons decide the predicted path.
        prediction.path = boardBlocks.empty() ? PredictedPath::Board : PredictedPath::BoardBlocked;
        report.Line("  the board path: %s", channel.search.found.empty() ? "the channel library is not found"
                                                                        : "the channel library cannot be loaded");
    }
    if (hwRegistryTried) {
        report.Line("  configuration: from the hardware registry when %s accepts version %s (known only by opening)",
                    kHwRegistryLibraryName, kHwRegistryLibraryVersion);
        if (hwRegistry.bindingCode < 0) {
            std::array<char, 64> box{};
            std::snprintf(box.data(), box.size(), kBindingErrorFormat, static_cast<int>(hwRegistry.bindingCode));
            std::string what = std::string(kHwRegistryLibraryName) + " lacks an entry point: binding gives code " +
                               std::to_string(hwRegistry.bindingCode);
            // The same gap has two effects. With the monitor value set, later opens fail with a
            // box, so the problem blocks; with it clear the driver goes on with board type 1 and
            // hardware entry 0, and the problem is only a note.
            if (monitor != 0) {
                what += "; with CANMonitor set, every CANOpen after the first shows the box \"" +
                        std::string(box.data()) + "\" (caption " + kBindingErrorCaption + ") and returns 0";
            } else {
                what += "; with CANMonitor clear the board is prepared with board type 1 and hardware entry 0";
            }
            report.Problem(monitor != 0, what, "install the vendor's complete " + std::string(kHwRegistryLibraryName));
        } else if (!gate) {
            report.Line("  no HKEY_LOCAL_MACHINE\\%s: board type 1 and hardware entry 0", kHardwareRegistryKey);
        } else {
            report.Line("  board type and entry: from the default hardware entry");
        }
    } else {
        report.Line("  configuration: the tool suite's profile %s: board type %u, location 0x%X, IRQ %u",
                    profile.c_str(), static_cast<unsigned>(boardType), static_cast<unsigned>(location),
                    static_cast<unsigned>(irq));
    }
    report.Line("  board library: %s", board.search.found.empty() ? "not found" : board.search.found.c_str());
    if (options.haveRate) {
        report.Line("  board timing for %u kbit/s: bt0 %s, bt1 %s", static_cast<unsigned>(rate),
                    HexByte(prediction.timing.bt0).c_str(), HexByte(prediction.timing.bt1).c_str());
        // Does not block, since the line does open: asked for 800, the controller runs at 500 and
        // would not understand a bus at 800.
        if (prediction.runsAt != rate) {
            report.Problem(false,
                           "the board path has no timing for " + std::to_string(rate) +
                               " kbit/s: its controller runs at the 500 kbit/s timing",
                           "use one of 10, 20, 50, 100, 125, 250, 500 or 1000 kbit/s on the board path");
        }
    } else {
        std::string table;
        for (const BoardBitTimingRow& row : kBoardBitTiming) {
            table += (table.empty() ? "" : ", ") + std::to_string(row.bitRate);
        }
        report.Line("  board rates: %s kbit/s; every other rate runs at the 500 kbit/s timing", table.c_str());
    }
    for (const std::string& block : boardBlocks) {
        // With a usable channel library the line may still open on a channel device, so board
        // trouble does not block then. The fix is picked by the words "type 100" in the reason, so
        // keep that wording in step with the text pushed above.
        report.Problem(prediction.path != PredictedPath::ChannelFirst, block,
                       block.find("type 100") != std::string::npos
                           ? "set \"Boardtype\" in HKEY_CURRENT_USER\\" + profileKey + " to the type of the board"
                           : "install the vendor's " + boardLibraryName + " or correct \"VCIDLL\" in HKEY_LOCAL_MACHINE\\" +
                                 kDriverKey);
    }

    // The short diagnosis for the console.
    if (prediction.path == PredictedPath::ChannelFails) {
        out.diagnosis = "the channel library " + channel.search.found + " lacks " + JoinList(channel.missingNeeded, ", ");
    } else if (!channel.loadable && !hwRegistry.loadable && !board.loadable && board.search.found.empty() &&
               channel.search.found.empty()) {
        out.diagnosis = "no vendor library found (searched: " + JoinList(board.search.searched, "; ") + ")";
    } else if (!boardBlocks.empty()) {
        out.diagnosis = boardBlocks.front();
        // Turns the prediction into the past: "the driver will show the profile error box" becomes
        // "the driver showed the profile error box". The search relies on the wording of the
        // reason above.
        const std::size_t future = out.diagnosis.find("will show");
        if (future != std::string::npos) {
            out.diagnosis.replace(future, sizeof "will show" - 1, "showed"); // said after the CANOpen
        }
    } else if (hwRegistryTried && hwRegistry.bindingCode < 0 && monitor != 0) {
        out.diagnosis = std::string(kHwRegistryLibraryName) + " lacks an entry point (code " +
                        std::to_string(hwRegistry.bindingCode) + "): the driver showed its error box";
    } else if (prediction.path == PredictedPath::ChannelFirst) {
        out.diagnosis = "the channel library was loaded; the channel device or the rate was refused";
    } else {
        out.diagnosis = "the board library refused the board (see kovrane-host doctor)";
    }

    // Comes after the diagnosis because OpenOnce quotes it, and before the driver is freed because
    // it calls into that library.
    if (options.open && driver.module != nullptr) {
        OpenOnce(report, options, driver, out);
    }
    FreeDriverLibrary(driver);

    // The count covers the open as well, so this has to be the last section. The temporary string
    // behind c_str() lives until the end of the whole statement, long enough for Section to copy
    // it.
    report.Section(out.problems == 0 ? "no problems found"
                                     : (std::to_string(out.problems) + (out.problems == 1 ? " problem" : " problems") +
                                        (out.blocking ? "; a line cannot open" : "; nothing blocks a line"))
                                           .c_str());
    return out;
}
