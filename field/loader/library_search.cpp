// Where LoadLibraryA would find a library by the driver's name for it, folder
// by folder.
#include "field/loader/library_search.h"

#include <windows.h>

#include <array>
#include <utility>

// Walks the loader's search order and stops at the first folder that holds an entry of the
// library's name, whether a file or a folder. A name containing a slash skips the walk: it is
// resolved to one full path, and that path is then the sole entry in searched. For a plain name
// the folder list is built first, then tried in order, and searched grows as folders are tried, so
// it ends with the folder where the search stopped.
LibrarySearch SearchLibrary(const std::string& name, const std::string& dllDirectory, const std::string& programFolder)
{
    LibrarySearch search;
    const std::string fileName = LibraryFileName(name);
    if (fileName.find_first_of("\\/") != std::string::npos) {
        const std::string path = FullPath(fileName);
        search.searched.push_back(path);
        if (IsFile(path)) {
            search.found = path;
        } else if (IsFolder(path)) {
            search.folders.push_back(path);
        }
        return search;
    }
    std::vector<std::string> folders;
    folders.push_back(programFolder.empty() ? ProgramFolder() : FullPath(programFolder));
    if (!dllDirectory.empty()) {
        folders.push_back(FullPath(dllDirectory));
    }
    const std::string system = SystemFolder();
    folders.push_back(system);
    const std::string windows = WindowsFolder();
    // Without this test an empty Windows folder would still add a "system" entry; the empty string
    // pushed below is skipped in the loop.
    if (!windows.empty()) {
        folders.push_back(JoinPath(windows, "system"));
    }
    folders.push_back(windows);
    if (dllDirectory.empty()) {
        folders.push_back(CurrentFolder());
    }
    for (std::string& folder : PathFolders()) {
        folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) {
        bool seen = folder.empty();
        for (const std::string& earlier : search.searched) {
            // The comparison ignores case, so C:\Tools and c:\tools count as one folder.
            seen = seen || lstrcmpiA(earlier.c_str(), folder.c_str()) == 0;
        }
        if (seen) {
            continue; // a folder that PATH names again finds nothing new
        }
        search.searched.push_back(folder);
        const std::string candidate = JoinPath(folder, fileName);
        if (IsFile(candidate)) {
            search.found = FullPath(candidate);
            return search;
        }
        if (IsFolder(candidate)) {
            search.folders.push_back(FullPath(candidate)); // the loader stops here and fails
            return search;
        }
    }
    return search;
}

std::string LoadedModulePath(const char* name)
{
    const HMODULE module = GetModuleHandleA(name);
    if (module == nullptr) {
        return {};
    }
    std::array<char, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the path was cut off, so it yields an empty string,
    // as a failure (0) does.
    return std::string(path.data(), length < path.size() ? length : 0);
}
