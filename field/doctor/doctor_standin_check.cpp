// Stand-in mixing: the simulation's stand-ins belong in the package's sim
// folder, loaded through --dll-dir. One that the driver would load from
// anywhere else, or beside a vendor library, shadows the vendor's libraries:
// the driver then talks to the simulation instead of the interface.
#include <array>

#include "field/doctor/doctor_checks.h"

namespace {

std::string FullFolder(const std::string& folder)
{
    if (folder.empty()) {
        return {};
    }
    std::string path = FullPath(folder);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

} // namespace

Findings CheckStandInMixing(DoctorContext& context)
{
    Findings findings;
    const std::array<const LibraryState*, 3> libraries{&context.channel, &context.hwRegistry, &context.board};
    std::string vendor;
    for (const LibraryState* library : libraries) {
        if (vendor.empty() && library->image.loadable && !library->image.file.standIn) {
            vendor = library->search.found;
        }
    }
    const std::string dllDir = FullFolder(context.options.dllDir);
    for (const LibraryState* library : libraries) {
        if (!library->image.file.standIn) {
            continue;
        }
        const std::string folder = FolderOf(library->search.found);
        const bool fromDllDir = !dllDir.empty() && lstrcmpiA(folder.c_str(), dllDir.c_str()) == 0;
        if (!vendor.empty() || !fromDllDir) {
            findings.push_back(
                {Severity::error, library->search.found,
                 "the driver would load this simulation stand-in " +
                     (vendor.empty() ? "in place of the vendor's " + library->name
                                     : "beside the vendor's library " + vendor),
                 "remove the stand-ins from " + folder +
                     " (they belong in the package's sim folder, used with --dll-dir) and install the vendor's " +
                     library->name,
                 {}});
        }
    }
    return findings;
}
