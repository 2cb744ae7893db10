// Paths on disk: what a path names, its full form, a name in a folder, the
// folders of the loader's search.
#include "field/loader/file_paths.h"

#include <windows.h>

#include <array>

#include "toolkit/tool_error.h"

namespace {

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

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') {
        return folder + name;
    }
    return folder + "\\" + name;
}

std::string LibraryFileName(const std::string& name)
{
    const std::size_t slash = name.find_last_of("\\/");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return name + ".dll";
    }
    return name;
}

std::string SystemFolder() { return Folder(GetSystemDirectoryA); }

std::string WindowsFolder() { return Folder(GetWindowsDirectoryA); }

std::string CurrentFolder()
{
    return Folder([](char* buffer, UINT size) { return GetCurrentDirectoryA(size, buffer); });
}

std::vector<std::string> PathFolders()
{
    std::vector<std::string> folders;
    std::array<char, 8192> path{};
    const DWORD pathLength = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
    if (pathLength == 0 || pathLength >= path.size()) {
        return folders;
    }
    const std::string list(path.data(), pathLength);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = list.find(';', start);
        std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
            entry = entry.substr(1, entry.size() - 2);
        }
        if (!entry.empty()) {
            folders.push_back(entry);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return folders;
}

std::string ThisProgramPath()
{
    std::array<char, MAX_PATH> exe{};
    const DWORD length = GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    return length == 0 || length >= exe.size() ? std::string() : std::string(exe.data(), length);
}

std::string ProgramFolder()
{
    const std::string path = ThisProgramPath();
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool TakeFolderOption(const char* option, const char* folder, std::string& full)
{
    if (!IsFolder(folder)) {
        ToolError("%s: %s is not a folder", option, folder);
        return false;
    }
    std::array<char, MAX_PATH> path{};
    const DWORD length = GetFullPathNameA(folder, static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0 || length >= path.size()) {
        ToolError("%s: the path %s is too long", option, folder);
        return false;
    }
    full.assign(path.data(), length);
    return true;
}
