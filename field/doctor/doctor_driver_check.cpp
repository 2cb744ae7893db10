// The driver file: KOVRANE.dll loads, carries a version and exports the five
// entry points on the ordinals the host expects.
#include <array>

#include "field/doctor/doctor_checks.h"

// Loads the driver into the context, where it stays for the later checks until RunDoctor frees it,
// and then reads the same library as a file for its version and exports. A failed load ends the
// check with that one finding, as there is no module to look at. After a load, the version and the
// ordinals are judged independently, so both findings can appear.
Findings CheckDriverFile(DoctorContext& context)
{
    Findings findings;
    context.Section("KOVRANE.dll");
    LineBuffer error;
    if (!LoadDriverLibrary(context.options.driverPath.c_str(), context.driver, error)) {
        context.Line("  %s", error.CStr());
        findings.push_back({Severity::error, context.options.driverPath, "the driver library cannot be loaded",
                            "put KOVRANE.dll beside kovrane-host.exe or give its path with --dll", {}});
        return findings;
    }
    std::array<char, MAX_PATH> loaded{};
    const DWORD length = GetModuleFileNameA(context.driver.module, loaded.data(), static_cast<DWORD>(loaded.size()));
    // GetModuleFileNameA gives 0 on failure and the full buffer size when the path was cut. In
    // both cases the path from the options stands in for it.
    const std::string path =
        length > 0 && length < loaded.size() ? std::string(loaded.data(), length) : context.options.driverPath;
    context.Line("  loaded: %s", path.c_str());
    const PeFile file = ReadPeFile(path);
    context.Examined(path, VersionText(file));
    context.Line("  version: %s%s%s", VersionText(file).c_str(), file.description.empty() ? "" : ", ",
                 file.description.c_str());
    if (!file.hasVersion) {
        findings.push_back({Severity::warning, path, "it carries no version resource",
                            "install KOVRANE.dll from a release package", {}});
    }
    std::string ordinals;
    bool inOrder = true;
    for (std::size_t i = 0; i < kDriverExports.size(); ++i) {
        const std::string name(kDriverExports[i].name);
        const std::uint32_t ordinal = ExportOrdinal(file, name);
        ordinals += (i == 0 ? "" : ", ") + name + " @" + std::to_string(ordinal);
        // One wrong ordinal keeps inOrder false, but the loop goes on, so that the report line
        // lists what was found for each name.
        inOrder = inOrder && ordinal == kDriverExports[i].ordinal;
    }
    context.Line("  exports: %s%s", ordinals.c_str(), inOrder ? " (ordinals 1-5 as the host expects)" : "");
    if (!inOrder) {
        findings.push_back({Severity::error, path, "it does not export the five entry points on ordinals 1 to 5",
                            "install KOVRANE.dll from a release package", {}});
    }
    return findings;
}
