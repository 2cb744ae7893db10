// What a DLL file says about itself, read from the file alone: its machine
// type, its exports with their ordinals and its version resource. Nothing of
// the library runs: the file is read as bytes, the version resource too, with
// every offset checked against the file's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "field/loader/pe_image.h" // kMachineI386

enum class PeStatus {
    Read,       // a PE image whose headers and export table could be read
    Missing,    // no such file
    Unreadable, // the file exists but cannot be opened or read
    NotPe,      // not a PE image at all
    Damaged,    // a PE image that the loader refuses, or whose export table GetProcAddress cannot search
};

struct PeExport { // an export that GetProcAddress finds by its name
    std::string name;
    std::uint32_t ordinal = 0;
};

struct PeFile {
    PeStatus status = PeStatus::Missing;
    std::string damage;       // for NotPe and Damaged: what is wrong, in words; for Read: a flaw that the
                              // loader maps anyway, or empty
    std::uint16_t machine = 0;
    bool pe32Plus = false;    // a 64-bit image
    bool isDll = false;
    std::vector<PeExport> exports;
    bool hasVersion = false;
    std::uint16_t version[4] = {}; // the file version of the version resource
    std::string description;  // FileDescription
    bool standIn = false;     // one of this project's stand-ins of a vendor library (by its mark, or a
                              // copy of the package's own stand-in of that name, damaged)
    std::string standInOf;    // the vendor library that it stands in for
};

// Reads the file at path (at most 64 MiB of it).
PeFile ReadPeFile(const std::string& path);

// "x86 (32-bit)", "x64 (64-bit)", "ARM64 (64-bit)" or "machine 0x...".
std::string MachineName(std::uint16_t machine, bool pe32Plus);
// "1.0.0.0", or "none" without a version resource.
std::string VersionText(const PeFile& file);
// The ordinal of the named export, 0 when the file does not export it. An
// export whose Base wraps has ordinal 0 too: ask HasExport whether it is there.
std::uint32_t ExportOrdinal(const PeFile& file, const std::string& name);
// Whether GetProcAddress finds the named export.
bool HasExport(const PeFile& file, const std::string& name);
