// Findings: the severities' names, the registry fixes and their .reg text.
#include "field/doctor/doctor_finding.h"

#include <array>
#include <cstdio>

const char* SeverityName(Severity severity)
{
    switch (severity) {
    case Severity::error:
        return "error";
    case Severity::warning:
        return "warning";
    case Severity::note:
        return "note";
    }
    return "note";
}

RegistryFix TextValueFix(HKEY root, const std::string& path, const std::string& name, const std::string& text)
{
    RegistryFix fix{root, path, name, false, REG_SZ, {}};
    fix.data.assign(text.begin(), text.end());
    fix.data.push_back(0);
    return fix;
}

RegistryFix NumberValueFix(HKEY root, const std::string& path, const std::string& name, std::uint32_t value)
{
    RegistryFix fix{root, path, name, false, REG_DWORD, {}};
    for (int shift = 0; shift < 32; shift += 8) {
        fix.data.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return fix;
}

RegistryFix RemoveValueFix(HKEY root, const std::string& path, const std::string& name)
{
    RegistryFix fix{root, path, name, true, REG_NONE, {}};
    return fix;
}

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

std::string RegText(const RegistryFix& fix)
{
    if (fix.root == nullptr) {
        return {};
    }
    std::string text = "REGEDIT4\n\n[";
    text += fix.root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
    text += fix.path + "]\n" + RegQuoted(fix.name) + "=";
    if (fix.remove) {
        text += "-";
    } else if (fix.type == REG_DWORD && fix.data.size() == 4) {
        std::array<char, 16> number{};
        const std::uint32_t value = fix.data[0] | (fix.data[1] << 8) | (fix.data[2] << 16) |
                                    (static_cast<std::uint32_t>(fix.data[3]) << 24);
        std::snprintf(number.data(), number.size(), "dword:%08x", static_cast<unsigned>(value));
        text += number.data();
    } else {
        const std::string value(fix.data.begin(), fix.data.end() - (fix.data.empty() ? 0 : 1));
        text += RegQuoted(value);
    }
    return text + "\n";
}
