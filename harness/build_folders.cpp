// The build tree's folders as the programs in bin/ find them, a bus of the
// process's own, the search path.
#include "harness/build_folders.h"

#include <windows.h>

#include <array>

std::string ProgramPath()
{
    std::array<char, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return length > 0 && length < path.size() ? std::string(path.data(), length) : std::string();
}

std::string ProgramDirectory()
{
    const std::string path = ProgramPath();
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DriverPath()
{
    return ProgramDirectory() + "\\KOVRANE.dll";
}

std::string StandInDirectory()
{
    return ProgramDirectory() + "\\..\\sim";
}

std::string VariantDirectory(const std::string& name)
{
    return StandInDirectory() + "\\variants\\" + name;
}

void UseOwnBus(const char* busPrefix)
{
    const std::string bus = std::string(busPrefix) + "-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", bus.c_str());
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
}

void PutInFrontOfSearchPath(const std::string& folder)
{
    // PATH holds at most 32767 characters.
    static const std::string original = [] {
        static std::array<char, 32768> path{};
        const DWORD length = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
        return length < path.size() ? std::string(path.data(), length) : std::string();
    }();
    SetEnvironmentVariableA("PATH", (folder + ";" + original).c_str());
}
