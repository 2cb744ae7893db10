// The registry chain: every value the driver reads at CANOpen, in the root and
// view it reads it from, judged by the driver's own rules. A value that sits
// where the driver does not look (the other root, the 64-bit view), a key that
// denies read access, a value of the wrong type or size and a relative
// "VCIDLL" are findings, each with the exact value to store.
#include <algorithm>
#include <array>

#include "config/registry_keys.h"
#include "config/windows_registry.h"
#include "field/doctor/doctor_checks.h"
#include "field/loader/file_paths.h"
#include "interfaces/board_interface.h"
#include "toolkit/number_text.h"

namespace {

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

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::string AccountName()
{
    std::array<char, 256> user{};
    DWORD size = static_cast<DWORD>(user.size());
    if (!GetUserNameA(user.data(), &size)) {
        return "the account the host server runs as";
    }
    std::array<char, 256> domain{};
    const DWORD domainLength =
        GetEnvironmentVariableA("USERDOMAIN", domain.data(), static_cast<DWORD>(domain.size()));
    const std::string name(user.data());
    return domainLength > 0 && domainLength < domain.size() ? std::string(domain.data()) + "\\" + name : name;
}

// One registry value as it is stored, read without the driver's rules.
struct StoredValue {
    LONG open = ERROR_FILE_NOT_FOUND; // the key's open
    bool exists = false;
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::array<std::uint8_t, 1024> bytes{}; // the first of them
};

StoredValue ReadStoredValue(HKEY key, LONG open, const char* name)
{
    StoredValue stored;
    stored.open = open;
    if (key == nullptr) {
        return stored;
    }
    DWORD size = static_cast<DWORD>(stored.bytes.size());
    const LONG result = RegQueryValueExA(key, name, nullptr, &stored.type, stored.bytes.data(), &size);
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        stored.exists = true;
        if (result == ERROR_MORE_DATA) {
            size = 0;
            RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
        }
        stored.size = size;
    }
    return stored;
}

// The stored bytes as a text up to the first NUL (or the end).
std::string StoredText(const StoredValue& stored)
{
    const std::size_t length = stored.size < stored.bytes.size() ? stored.size : stored.bytes.size();
    std::string text(reinterpret_cast<const char*>(stored.bytes.data()), length);
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

// A stored text that is a plain decimal or 0x number, read as the tools read
// a number typed by the user.
bool ParseStoredNumber(const std::string& text, std::uint32_t& value)
{
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return ParseNumber(text, hexadecimal ? NumberBase::Hexadecimal : NumberBase::Decimal, 0xFFFFFFFF, value) ==
           NumberParse::Ok;
}

bool IsFullPath(const std::string& name)
{
    return (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) ||
           name.rfind("\\\\", 0) == 0;
}

// name in folder (the current folder when empty), made full.
std::string FullPathIn(const std::string& folder, const std::string& name) { return FullPath(JoinPath(folder, name)); }

// Reads each value of the driver's key chain as the 32-bit driver reads it,
// and files a finding for each one that the driver would take otherwise than
// the user meant.
class DriverValueReader {
public:
    DriverValueReader(DoctorContext& context, Findings& findings) : context_(context), findings_(findings) {}

    // One number read: the driver's take left in value (which holds the
    // default on entry). critical: a wrong value stops or misleads a line.
    void Number(HKEY root, const std::string& path, const char* name, std::uint32_t& value,
                const std::string& defaultText, bool critical)
    {
        HKEY key = nullptr;
        const LONG open = context_.views.open(root, path.c_str(), key);
        const StoredValue stored = ReadStoredValue(key, open, name);
        const ConfigTake take = QueryConfigNumber(key, name, value);
        CloseConfigKey(key);
        const std::string subject = Subject(root, path, name);
        Show(subject, stored);
        const Severity severity = critical ? Severity::error : Severity::warning;
        switch (take) {
        case ConfigTake::Taken:
            context_.Line("    the driver takes %s", NumberText(value).c_str());
            if (stored.type != REG_DWORD) {
                std::uint32_t meant = value;
                const bool text = IsTextType(stored.type) && ParseStoredNumber(StoredText(stored), meant);
                findings_.push_back({text ? severity : Severity::warning, subject,
                                     "it is " + TypeName(stored.type) + "; the driver takes its 4 bytes as the number " +
                                         NumberText(value),
                                     "store it as REG_DWORD " + NumberText(meant),
                                     NumberValueFix(root, path, name, meant)});
            }
            break;
        case ConfigTake::NoKey:
        case ConfigTake::NoValue:
            context_.Line("    not set: the driver takes %s", defaultText.c_str());
            NotWhereRead(root, path, name, stored, severity);
            break;
        default: {
            context_.Line("    the driver ignores it (%s, %lu bytes; it reads exactly 4) and takes %s",
                          TypeName(stored.type).c_str(), stored.size, defaultText.c_str());
            std::uint32_t meant = 0;
            const bool parsed = (IsTextType(stored.type) && ParseStoredNumber(StoredText(stored), meant)) ||
                                ((stored.type == REG_QWORD || stored.type == REG_BINARY) && stored.size == 8 &&
                                 LowWordOnly(stored, meant));
            findings_.push_back({severity, subject,
                                 "it is " + TypeName(stored.type) + " of " + std::to_string(stored.size) +
                                     " bytes, which the driver ignores: it takes " + defaultText,
                                 parsed ? "store it as REG_DWORD " + NumberText(meant)
                                        : "delete it, or store the number as REG_DWORD",
                                 parsed ? NumberValueFix(root, path, name, meant) : RemoveValueFix(root, path, name)});
            break;
        }
        }
    }

    // One text read into capacity bytes; value holds what the driver takes.
    void Text(HKEY root, const std::string& path, const char* name, DWORD capacity, const char* fallback,
              std::string& value)
    {
        HKEY key = nullptr;
        const LONG open = context_.views.open(root, path.c_str(), key);
        const StoredValue stored = ReadStoredValue(key, open, name);
        std::array<char, 256> taken{};
        const ConfigTake take = QueryConfigText(key, name, taken.data(), capacity, fallback);
        CloseConfigKey(key);
        value = taken.data();
        const std::string subject = Subject(root, path, name);
        Show(subject, stored);
        const bool boardName = std::string(name) == kBoardLibraryValue;
        // The value that mends a wrong type: the default name for the board
        // library, the number's text for a profile.
        std::string meant = fallback;
        if (!boardName && stored.size == 4 && !IsTextType(stored.type)) {
            meant = std::to_string(stored.bytes[0] | (stored.bytes[1] << 8) | (stored.bytes[2] << 16) |
                                   (static_cast<std::uint32_t>(stored.bytes[3]) << 24));
        }
        switch (take) {
        case ConfigTake::Taken:
            context_.Line("    the driver takes %s", Printable(value).c_str());
            if (stored.type == REG_EXPAND_SZ && value.find('%') != std::string::npos) {
                std::array<char, MAX_PATH> expanded{};
                const DWORD length =
                    ExpandEnvironmentStringsA(value.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
                const std::string full = length > 0 && length <= expanded.size() ? expanded.data() : fallback;
                findings_.push_back({Severity::error, subject,
                                     "it is REG_EXPAND_SZ; the driver takes its bytes as the text " + Printable(value) +
                                         ", with nothing expanded",
                                     "store the expanded path as REG_SZ " + Printable(full),
                                     TextValueFix(root, path, name, full)});
            } else if (!IsTextType(stored.type)) {
                findings_.push_back({Severity::error, subject,
                                     "it is " + TypeName(stored.type) + "; the driver takes its bytes as the text " +
                                         Printable(value),
                                     "store it as REG_SZ " + Printable(meant), TextValueFix(root, path, name, meant)});
            }
            break;
        case ConfigTake::NoKey:
        case ConfigTake::NoValue:
            context_.Line("    not set: the driver takes the default %s", Printable(value).c_str());
            NotWhereRead(root, path, name, stored, Severity::error);
            break;
        case ConfigTake::Unterminated:
            context_.Line("    the driver ignores it (it fills %lu bytes with no terminating NUL) and takes %s",
                          capacity, Printable(value).c_str());
            findings_.push_back({Severity::error, subject,
                                 "it has no terminating NUL within " + std::to_string(capacity) +
                                     " bytes: the driver takes " + Printable(value),
                                 "store it as REG_SZ of at most " + std::to_string(capacity - 1) + " characters, e.g. " +
                                     Printable(meant),
                                 TextValueFix(root, path, name, meant)});
            break;
        default:
            context_.Line("    the driver ignores it (%lu bytes; it reads at most %lu) and takes %s", stored.size,
                          capacity, Printable(value).c_str());
            findings_.push_back({Severity::error, subject,
                                 "it is " + std::to_string(stored.size) + " bytes long, more than the driver's " +
                                     std::to_string(capacity) + ": the driver takes " + Printable(value),
                                 "store it as REG_SZ of at most " + std::to_string(capacity - 1) +
                                     " characters (a shorter folder), e.g. " + Printable(meant),
                                 TextValueFix(root, path, name, meant)});
            break;
        }
    }

    bool KeyOpens(HKEY root, const std::string& path)
    {
        HKEY key = nullptr;
        const LONG open = context_.views.open(root, path.c_str(), key);
        CloseConfigKey(key);
        Denied(Subject(root, path, nullptr), open);
        if (key == nullptr && open != ERROR_ACCESS_DENIED && context_.views.open64 != nullptr &&
            root == HKEY_LOCAL_MACHINE) {
            HKEY other = nullptr;
            context_.views.open64(root, path.c_str(), other);
            CloseConfigKey(other);
            if (other != nullptr) {
                findings_.push_back({Severity::error, Subject(root, path, nullptr),
                                     "the key exists only in the 64-bit registry view, which the 32-bit driver "
                                     "cannot see",
                                     "create it in the 32-bit view (HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\" +
                                         path.substr(sizeof "Software\\" - 1) +
                                         ", or with %windir%\\SysWOW64\\regedit.exe)",
                                     {}});
            }
        }
        return key != nullptr;
    }

private:
    static std::string Subject(HKEY root, const std::string& path, const char* name)
    {
        return std::string(RootName(root)) + "\\" + path + (name != nullptr ? " \"" + std::string(name) + "\"" : "");
    }

    static bool LowWordOnly(const StoredValue& stored, std::uint32_t& value)
    {
        if (stored.bytes[4] != 0 || stored.bytes[5] != 0 || stored.bytes[6] != 0 || stored.bytes[7] != 0) {
            return false;
        }
        value = stored.bytes[0] | (stored.bytes[1] << 8) | (stored.bytes[2] << 16) |
                (static_cast<std::uint32_t>(stored.bytes[3]) << 24);
        return true;
    }

    void Show(const std::string& subject, const StoredValue& stored)
    {
        context_.Line("  %s", subject.c_str());
        if (stored.open == ERROR_ACCESS_DENIED) {
            context_.Line("    the key denies read access");
        } else if (stored.open != ERROR_SUCCESS) {
            context_.Line("    key not found");
        } else if (!stored.exists) {
            context_.Line("    value not found");
        } else {
            context_.Line("    found: %s, %lu bytes", TypeName(stored.type).c_str(), stored.size);
        }
    }

    void Denied(const std::string& keySubject, LONG open)
    {
        if (open != ERROR_ACCESS_DENIED) {
            return;
        }
        for (const Finding& earlier : findings_) {
            if (earlier.subject == keySubject) {
                return; // one finding per key
            }
        }
        const std::string account = AccountName();
        findings_.push_back({Severity::error, keySubject,
                             "the key exists but denies read access to " + account +
                                 ": the driver reads none of its values and takes the defaults",
                             "give " + account + " read access to the key (regedit: Permissions, Read)", {}});
    }

    // A value that the driver's root or view lacks, but the other root or the
    // 64-bit view holds.
    void NotWhereRead(HKEY root, const std::string& path, const char* name, const StoredValue& stored, Severity severity)
    {
        const std::size_t slash = path.find('\\');
        const std::string keySubject = Subject(root, path, nullptr);
        Denied(keySubject, stored.open);
        if (stored.open == ERROR_ACCESS_DENIED) {
            return;
        }
        const HKEY otherRoot = root == HKEY_LOCAL_MACHINE ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        HKEY key = nullptr;
        const LONG open = context_.views.open(otherRoot, path.c_str(), key);
        const StoredValue other = ReadStoredValue(key, open, name);
        CloseConfigKey(key);
        if (other.exists) {
            RegistryFix fix{root, path, name, false, other.type, {}};
            fix.data.assign(other.bytes.begin(), other.bytes.begin() + std::min<std::size_t>(other.size, other.bytes.size()));
            findings_.push_back({severity, Subject(root, path, name),
                                 std::string("the value is not set here, where the driver reads it; it is set under ") +
                                     RootName(otherRoot) + ", where the driver does not read it",
                                 std::string("store it under ") + RootName(root) + " (the .reg text below)", fix});
            return;
        }
        if (context_.views.open64 == nullptr || root != HKEY_LOCAL_MACHINE || slash == std::string::npos) {
            return;
        }
        key = nullptr;
        const LONG open64 = context_.views.open64(root, path.c_str(), key);
        const StoredValue view64 = ReadStoredValue(key, open64, name);
        CloseConfigKey(key);
        if (view64.exists) {
            findings_.push_back({severity, Subject(root, path, name),
                                 "the value exists only in the 64-bit registry view, which the 32-bit driver cannot "
                                 "see",
                                 "set it in the 32-bit view (HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\" +
                                     path.substr(slash + 1) + ", or with %windir%\\SysWOW64\\regedit.exe)",
                                 {}});
        }
    }

    DoctorContext& context_;
    Findings& findings_;
};

// "VCIDLL" in double quotes, or naming a folder: the driver hands the text
// to LoadLibraryA as it stands, which takes quotes as part of the name and a
// folder for no library. Files the finding and gives true for either.
bool JudgeBoardLibraryPath(DoctorContext& context, const std::string& subject, Findings& findings)
{
    const std::string& name = context.registry.boardLibraryName;
    const std::string folder = context.options.hostDir;
    const auto full = [&](const std::string& path) { return IsFullPath(path) ? FullPath(path) : FullPathIn(folder, path); };
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        const std::string unquoted = name.substr(1, name.size() - 2);
        context.Line("    in double quotes: the driver's LoadLibraryA takes the quotes as part of the name");
        findings.push_back({Severity::error, subject,
                            "the value " + Printable(name) +
                                " is in double quotes (as Explorer's \"Copy as path\" writes it): the driver hands "
                                "it to LoadLibraryA as it stands, which takes the quotes as part of the file name "
                                "and finds no such file",
                            "store the path without the quotes, " + Printable(unquoted) + ", as REG_SZ",
                            TextValueFix(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, unquoted)});
        return true;
    }
    if (name.find_first_of("\\/") == std::string::npos || !IsFolder(full(name))) {
        return false;
    }
    const std::string path = full(name);
    const std::string library = JoinPath(path, kDefaultBoardLibraryName);
    context.Line("    a folder, not a file: %s", path.c_str());
    const bool present = IsFile(library);
    findings.push_back({Severity::error, subject,
                        "\"VCIDLL\" names the folder " + path +
                            ", not a file: the driver's LoadLibraryA takes it as the board library and fails",
                        present ? "store the full path of the board library in that folder, " + Printable(library) +
                                      ", as REG_SZ"
                                : "put the vendor's " + std::string(kDefaultBoardLibraryName) + " in " + path +
                                      " and store its full path, " + Printable(library) + ", as REG_SZ",
                        TextValueFix(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, library)});
    return true;
}

} // namespace

Findings CheckRegistryChain(DoctorContext& context)
{
    Findings findings;
    DriverRegistry& registry = context.registry;
    context.Section("registry (as the 32-bit driver reads it)");
    DriverValueReader reader(context, findings);
    context.report.keys.push_back({HKEY_LOCAL_MACHINE, kDriverKey});
    reader.Text(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, kBoardLibraryNameSize, kDefaultBoardLibraryName,
                registry.boardLibraryName);
    const std::string& name = registry.boardLibraryName;
    registry.boardLibraryRelative = name.find_first_of("\\/") != std::string::npos && !IsFullPath(name);
    const std::string subject =
        std::string(RootName(HKEY_LOCAL_MACHINE)) + "\\" + kDriverKey + " \"" + kBoardLibraryValue + "\"";
    bool judged = false; // a wrong type or size was found already: its fix gives the value
    for (const Finding& finding : findings) {
        judged = judged || finding.subject == subject;
    }
    if (!judged && JudgeBoardLibraryPath(context, subject, findings)) {
        judged = true;
        registry.boardLibraryRelative = false;
    }
    if (registry.boardLibraryRelative && !judged) {
        if (!context.options.hostDir.empty()) {
            const std::string full = FullPathIn(context.options.hostDir, name);
            context.Line("    a relative path: in the host server's folder it is %s", full.c_str());
            findings.push_back({Severity::warning, subject,
                                "the relative path " + Printable(name) +
                                    " is taken from the host server's current folder, " + full + " when that is " +
                                    context.options.hostDir,
                                "use a full path: store " + Printable(full) + " as REG_SZ",
                                TextValueFix(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, full)});
        } else {
            const std::string full = FullPathIn("", name);
            context.Line("    a relative path: the host server takes it from its own current folder");
            findings.push_back({Severity::warning, subject,
                                "the relative path " + Printable(name) +
                                    " is taken from the host server's current folder, which the doctor cannot know "
                                    "(give it with --host-dir); from this folder it is " + full,
                                "use a full path, e.g. store " + Printable(full) + " as REG_SZ",
                                TextValueFix(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue, full)});
        }
    }
    reader.Number(HKEY_LOCAL_MACHINE, kDriverKey, kMonitorValue, registry.monitor, "0 (no trace)", false);
    context.Line("    trace: %s", registry.monitor != 0 ? "on (board path only)" : "off");

    context.report.keys.push_back({HKEY_LOCAL_MACHINE, kHardwareRegistryKey});
    registry.gate = reader.KeyOpens(HKEY_LOCAL_MACHINE, kHardwareRegistryKey);
    context.Line("  HKEY_LOCAL_MACHINE\\%s: %s", kHardwareRegistryKey,
                 registry.gate ? "present (the hardware registry is read)" : "not found");

    context.report.keys.push_back({HKEY_CURRENT_USER, kSettingsKey});
    reader.Text(HKEY_CURRENT_USER, kSettingsKey, kHardwareProfileValue, kHardwareProfileSize, kDefaultHardwareProfile,
                registry.profile);
    registry.profileKey = std::string(kProfilesKeyPrefix) + registry.profile;
    context.report.keys.push_back({HKEY_CURRENT_USER, registry.profileKey});
    registry.boardType = kDefaultBoardType;
    registry.location = kInitialBoardLocation;
    registry.irq = kInitialBoardIrq;
    reader.Number(HKEY_CURRENT_USER, registry.profileKey, kBoardTypeValue, registry.boardType,
                  std::to_string(kDefaultBoardType), true);
    reader.Number(HKEY_CURRENT_USER, registry.profileKey, kLocationValue, registry.location,
                  "the value of the last CANOpen, " + NumberText(kInitialBoardLocation) + " at load", true);
    reader.Number(HKEY_CURRENT_USER, registry.profileKey, kIrqValue, registry.irq,
                  "the value of the last CANOpen, " + std::to_string(kInitialBoardIrq) + " at load", true);
    if (UsesZeroLocation(registry.boardType)) {
        context.Line("    board type %u: the driver sets the location to 0", static_cast<unsigned>(registry.boardType));
        registry.location = 0;
    }
    return findings;
}
