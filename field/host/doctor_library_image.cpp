/*
 * Reads the library as a PE file and puts it through checks in a fixed order: empty, unreadable or
 * damaged, wrong architecture, not a DLL. The first check that fails adds one error finding and
 * returns, so a file gets at most one finding here, and the parsed file goes back to the caller in
 * either case.
 */
#include "field/host/doctor_library_image.h"

#include <windows.h>

LibraryImage JudgeLibraryImage(const std::string& path, const std::string& name)
{
    LibraryImage image;
    image.file = ReadPeFile(path);
    const PeFile& file = image.file;
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    // Both halves of the size must be zero: a file of exactly 4 GiB has a low half of 0 and a high
    // half of 1. When the attributes cannot be read, the switch on the parse status decides.
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes) && attributes.nFileSizeHigh == 0 &&
        attributes.nFileSizeLow == 0) {
        image.findings.push_back({Severity::error, path,
                                  "it is a file of 0 bytes, no library: loading it fails with Windows error 193",
                                  "replace it with the vendor's " + name, {}});
        return image;
    }
    switch (file.status) {
    case PeStatus::Missing:
    case PeStatus::Unreadable:
    case PeStatus::NotPe:
        image.findings.push_back({Severity::error, path, "it is no library the driver can load: " + file.damage,
                                  "replace it with the vendor's " + name, {}});
        return image;
    case PeStatus::Damaged:
        image.findings.push_back({Severity::error, path, "it is damaged: " + file.damage + "; the driver cannot load it",
                                  "reinstall the vendor's " + name, {}});
        return image;
    // Only a fully read file goes on, since the checks below rely on its header fields.
    case PeStatus::Read:
        break;
    }
    // Machine and header format must both fit. This comes before the DLL check, so a 64-bit
    // program is reported for its architecture.
    if (file.machine != kMachineI386 || file.pe32Plus) {
        image.findings.push_back({Severity::error, path,
                                  "it is built for " + MachineName(file.machine, file.pe32Plus) +
                                      "; the 32-bit driver cannot load it (Windows error 193)",
                                  "install the 32-bit (x86) " + name + " of the vendor's package where the driver finds it",
                                  {}});
        return image;
    }
    if (!file.isDll) {
        image.findings.push_back({Severity::error, path, "it is a program, not a library",
                                  "reinstall the vendor's " + name, {}});
        return image;
    }
    // Reached only when every check above has passed.
    image.loadable = true;
    return image;
}
