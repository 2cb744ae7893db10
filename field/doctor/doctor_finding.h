// One thing the doctor found: how bad it is, what it concerns, what was found
// and how to mend it. Every check of the doctor gives its results as these
// records, and one renderer prints them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// error: it stops a line, or it sends the driver down another path than the
// installation means. warning: the line opens, but not quite as meant.
// note: worth knowing, nothing to mend.
enum class Severity { error, warning, note };

const char* SeverityName(Severity severity);

// A registry value to store (or to delete), as a fix gives it. The fix text
// carries the same value as .reg text, so that following either gives the
// same registry.
struct RegistryFix {
    HKEY root = nullptr;       // null: the fix is no registry change
    std::string path;
    std::string name;
    bool remove = false;       // delete the value
    DWORD type = REG_SZ;
    std::vector<std::uint8_t> data; // REG_SZ with its terminator, REG_DWORD as 4 bytes
};

RegistryFix TextValueFix(HKEY root, const std::string& path, const std::string& name, const std::string& text);
RegistryFix NumberValueFix(HKEY root, const std::string& path, const std::string& name, std::uint32_t value);
RegistryFix RemoveValueFix(HKEY root, const std::string& path, const std::string& name);
// The fix as the lines of a .reg file, starting with "REGEDIT4".
std::string RegText(const RegistryFix& fix);
// A text in double quotes as a .reg file writes it, backslashes and quotes escaped.
std::string RegQuoted(const std::string& text);

struct Finding {
    Severity severity = Severity::note;
    std::string subject; // the file, registry value or line it concerns
    std::string found;   // what was found, in words
    std::string fix;     // what to do; empty for a note
    RegistryFix value;   // the registry change that the fix names, if any
};

using Findings = std::vector<Finding>;
