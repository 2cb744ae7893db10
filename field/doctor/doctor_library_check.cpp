// The libraries: each vendor library the driver may load, found where the
// driver's LoadLibraryA finds it, judged as an image (doctor_library_image.h),
// and its entry points looked up from the driver's own tables.
#include <algorithm>
#include <array>
#include <string_view>

#include "field/doctor/doctor_checks.h"
#include "field/doctor/doctor_library_image.h"
#include "field/loader/library_image_check.h"
#include "interfaces/board_interface.h"
#include "interfaces/channel_interface.h"
#include "interfaces/hw_registry_interface.h"

namespace {

// The simulation can hide a stand-in: KOVRANE_SIM_ABSENT lists the file names
// (';' or ',' between them) of the stand-ins that refuse to load.
bool HiddenBySimulation(const std::string& fileName)
{
    std::array<char, 1024> list{};
    const DWORD length = GetEnvironmentVariableA("KOVRANE_SIM_ABSENT", list.data(), static_cast<DWORD>(list.size()));
    if (length == 0 || length >= list.size()) {
        return false;
    }
    const std::string_view names(list.data(), length);
    std::size_t start = 0;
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
        if (!name.empty() && lstrcmpiA(name.c_str(), fileName.c_str()) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void CheckEntries(LibraryState& library)
{
    const std::vector<std::string>& absent = library.image.missingEntries;
    const auto Exports = [&](const char* name) {
        return std::find(absent.begin(), absent.end(), name) == absent.end();
    };
    switch (library.role) {
    case LibraryRole::Channel:
        for (std::size_t i = 0; i < kChannelEntryNames.size(); ++i) {
            if (!Exports(kChannelEntryNames[i])) {
                library.missing.push_back(kChannelEntryNames[i]);
                if (IsCalledChannelEntry(static_cast<ChannelEntry>(i))) {
                    library.missingNeeded.push_back(kChannelEntryNames[i]);
                }
            }
        }
        break;
    case LibraryRole::HwRegistry:
        for (const char* name : {kHwRegistryGetVersionName, kHwRegistryCheckVersionName}) {
            if (!Exports(name)) {
                library.missing.push_back(name);
                library.missingNeeded.push_back(name);
            }
        }
        for (const HwRegistryEntryInfo& entry : kHwRegistryEntries) {
            if (!Exports(entry.name)) {
                library.missing.push_back(entry.name);
                if (library.bindingCode == 1) {
                    library.bindingCode = entry.failureCode; // the first missing one, in table order
                    library.firstMissing = entry.name;
                    library.firstMissingGroup = entry.group;
                }
            }
        }
        break;
    case LibraryRole::Board:
        for (const char* name : kBoardEntryNames) {
            if (!Exports(name)) {
                library.missing.push_back(name);
            }
        }
        break;
    }
}

// The library found first lacks entry points: a copy later in the search
// that has them all makes the first a stale copy, which is named with the
// one the driver would load once it is removed.
void NameStaleCopy(DoctorContext& context, Findings& findings, const LibraryState& library,
                   const std::vector<const char*>& entries)
{
    const std::string& found = library.search.found;
    const LoaderSearchContext search = SystemSearchContext(context.options.hostDir, context.options.dllDir);
    bool after = false;
    for (const std::string& copy : LibraryCopies(library.name, search)) {
        if (!after) {
            after = lstrcmpiA(copy.c_str(), found.c_str()) == 0;
            continue;
        }
        const LibraryImageReport later = CheckLibraryImage(copy, search, entries);
        if (!later.loads || !later.missingEntries.empty()) {
            continue;
        }
        context.Line("  a later copy in the search has every entry point: %s", copy.c_str());
        findings.push_back({Severity::error, found,
                            "a stale copy of " + FileNameOf(library.name) + " is found first (" + found +
                                "): it lacks " + JoinList(library.missing, ", ") + "; the copy at " + copy +
                                ", later in the search, has every entry point the driver looks up",
                            "remove the stale copy " + found + ": the driver then loads " + copy, {}});
        return;
    }
}

LibraryState ExamineLibrary(DoctorContext& context, Findings& findings, LibraryRole role, const std::string& name)
{
    LibraryState library;
    library.role = role;
    library.name = name;
    library.search = SearchLibrary(name, context.options.dllDir, context.options.hostDir);
    context.Section(std::string(RoleName(role)) + " " + Printable(name));
    for (const std::string& folder : library.search.folders) {
        context.Line("  a folder, not a library: %s", folder.c_str());
        if (role == LibraryRole::Board && name.find_first_of("\\/") != std::string::npos) {
            return library; // "VCIDLL" names the folder: the registry's finding says what to store
        }
        findings.push_back({Severity::error, folder,
                            "a folder named " + FileNameOf(folder) +
                                " sits where the driver looks for the library: the loader takes it for the library "
                                "and fails with Windows error 5",
                            "remove or rename the folder " + folder + ": the loader takes it for the library", {}});
        return library;
    }
    if (library.search.found.empty()) {
        context.Line("  not found (searched: %s)", JoinList(library.search.searched, "; ").c_str());
        return library;
    }
    const std::string& path = library.search.found;
    context.Line("  found: %s", path.c_str());
    const std::vector<const char*> entries = LookedUp(role);
    library.image = JudgeLibraryImage({path, name, entries, &context.options});
    const PeFile& file = library.image.file;
    context.Examined(path, VersionText(file));
    for (const std::string& dependency : library.image.dependencies) {
        context.Line("  needs %s", dependency.c_str());
        const std::size_t colon = dependency.find(": ");
        const std::string dependencyPath = dependency.substr(colon + 2);
        if (dependencyPath.find('\\') != std::string::npos) {
            context.Examined(dependencyPath, VersionText(ReadPeFile(dependencyPath)));
        }
    }
    if (file.status == PeStatus::Read) {
        context.Line("  machine: %s", MachineName(file.machine, file.pe32Plus).c_str());
        context.Line("  file version: %s%s%s", VersionText(file).c_str(), file.description.empty() ? "" : ", ",
                     file.description.c_str());
    }
    if (file.standIn) {
        context.Line("  this is KOVRANE's simulation stand-in of %s, not the vendor's library", file.standInOf.c_str());
    }
    for (const Finding& finding : library.image.findings) {
        findings.push_back(finding);
    }
    if (!library.image.loadable) {
        context.Line("  the driver cannot load it");
        return library;
    }
    if (file.standIn && HiddenBySimulation(FileNameOf(path))) {
        context.Line("  KOVRANE_SIM_ABSENT names it: this stand-in refuses to load");
        return library;
    }
    library.loadable = true;
    CheckEntries(library);
    if (library.missing.empty()) {
        context.Line("  entry points: all that the driver looks up are present");
    } else {
        context.Line("  entry points missing: %s", JoinList(library.missing, ", ").c_str());
        NameStaleCopy(context, findings, library, entries);
    }
    return library;
}

} // namespace

Findings CheckLibraries(DoctorContext& context)
{
    Findings findings;
    // In the order the driver tries them.
    context.channel = ExamineLibrary(context, findings, LibraryRole::Channel, kChannelLibraryName);
    context.hwRegistry = ExamineLibrary(context, findings, LibraryRole::HwRegistry, kHwRegistryLibraryName);
    const LibraryState& hwRegistry = context.hwRegistry;
    if (hwRegistry.loadable && !hwRegistry.missingNeeded.empty()) {
        context.Line("  without %s the driver refuses the library and reads the tool suite's profile",
                     JoinList(hwRegistry.missingNeeded, " and ").c_str());
    }
    if (hwRegistry.loadable && hwRegistry.bindingCode < 0) {
        context.Line("  binding its entry points gives the code %d: %s of group %d is missing (the first missing "
                     "entry in the driver's table order%s)",
                     static_cast<int>(hwRegistry.bindingCode), hwRegistry.firstMissing, hwRegistry.firstMissingGroup,
                     hwRegistry.bindingCode == -11 ? "; -11 stands for XAT_GetDefaultHwEntry or XAT_GetNewCardType"
                                                   : "");
    }
    // A relative "VCIDLL" is taken from the host server's folder when it is known.
    std::string boardName = context.registry.boardLibraryName;
    if (context.registry.boardLibraryRelative && !context.options.hostDir.empty()) {
        boardName = context.options.hostDir + "\\" + boardName;
    }
    context.board = ExamineLibrary(context, findings, LibraryRole::Board, boardName);
    context.board.name = context.registry.boardLibraryName;
    return findings;
}
