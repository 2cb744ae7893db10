#include "field/host/library_search.h"

#include <windows.h>

#include <array>

namespace {

bool IsFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string FullPath(const std::string& path)
{
    std::array<char, MAX_PATH> full{};
    const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return path;
    }
    return std::string(full.data(), length);
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') {
        return folder + name;
    }
    return folder + "\\" + name;
}

template <typename Fn>
std::string Folder(Fn fn)
{
    std::array<char, MAX_PATH> folder{};
    const UINT length = fn(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) {
        return {};
    }
    return std::string(folder.data(), length);
}

} // namespace

std::string ProgramFolder()
{
    std::array<char, MAX_PATH> exe{};
    const DWORD length = GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (length == 0 || length >= exe.size()) {
        return {};
    }
    std::string path(exe.data(), length);
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

LibrarySearch SearchLibrary(const std::string& name, const std::string& dllDirectory, const std::string& programFolder)
{
    LibrarySearch search;
    std::string fileName = name;
    const std::size_t slash = fileName.find_last_of("\\/");
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        fileName += ".dll";
    }
    if (slash != std::string::npos) {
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
    const std::string system = Folder(GetSystemDirectoryA);
    folders.push_back(system);
    const std::string windows = Folder(GetWindowsDirectoryA);
    if (!windows.empty()) {
        folders.push_back(Join(windows, "system"));
    }
    folders.push_back(windows);
    if (dllDirectory.empty()) {
        folders.push_back(Folder([](char* buffer, UINT size) { return GetCurrentDirectoryA(size, buffer); }));
    }
    std::array<char, 4096> path{};
    const DWORD pathLength = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    if (pathLength > 0 && pathLength < path.size()) {
        const std::string list(path.data(), pathLength);
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = list.find(';', start);
            const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!entry.empty()) {
                folders.push_back(entry);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        bool seen = folder.empty();
        for (const std::string& earlier : search.searched) {
            seen = seen || lstrcmpiA(earlier.c_str(), folder.c_str()) == 0;
        }
        if (seen) {
            continue; // a folder that PATH names again finds nothing new
        }
        search.searched.push_back(folder);
        const std::string candidate = Join(folder, fileName);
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
    return std::string(path.data(), length < path.size() ? length : 0);
}
