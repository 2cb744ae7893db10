// The scratch registry: HKCU and HKLM of the process redirected to fresh keys,
// and values set in them.
#include "harness/scratch_registry.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace scratch_registry {
namespace {

constexpr char kSharedVariable[] = "KOVRANE_SCRATCH_REGISTRY";

HKEY userScratch = nullptr;
HKEY machineScratch = nullptr;
std::string scratchPath;

void Check(LSTATUS status, const char* what)
{
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "scratch registry: %s failed (%ld)\n", what, static_cast<long>(status));
        std::abort();
    }
}

HKEY Create(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    Check(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
          "RegCreateKeyExA");
    return key;
}

} // namespace

void Install()
{
    if (userScratch != nullptr) {
        return;
    }
    scratchPath = "Software\\KovraneTests\\" + std::to_string(GetCurrentProcessId());
    userScratch = Create(HKEY_CURRENT_USER, scratchPath + "\\user");
    machineScratch = Create(HKEY_CURRENT_USER, scratchPath + "\\machine");
    Check(RegOverridePredefKey(HKEY_CURRENT_USER, userScratch), "RegOverridePredefKey(HKCU)");
    Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machineScratch), "RegOverridePredefKey(HKLM)");
    SetEnvironmentVariableA(kSharedVariable, scratchPath.c_str());
}

bool Join()
{
    std::array<char, 256> path{};
    const DWORD length = GetEnvironmentVariableA(kSharedVariable, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        return false;
    }
    const std::string shared(path.data(), length);
    HKEY user = nullptr;
    HKEY machine = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (shared + "\\user").c_str(), 0, KEY_ALL_ACCESS, &user) != ERROR_SUCCESS ||
        RegOpenKeyExA(HKEY_CURRENT_USER, (shared + "\\machine").c_str(), 0, KEY_ALL_ACCESS, &machine) !=
            ERROR_SUCCESS) {
        if (user != nullptr) {
            RegCloseKey(user);
        }
        return false;
    }
    Check(RegOverridePredefKey(HKEY_CURRENT_USER, user), "RegOverridePredefKey(HKCU)");
    Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine), "RegOverridePredefKey(HKLM)");
    return true; // the keys stay open for the life of this process
}

void Remove()
{
    if (userScratch == nullptr) {
        return;
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(userScratch);
    RegCloseKey(machineScratch);
    userScratch = machineScratch = nullptr;
    RegDeleteTreeA(HKEY_CURRENT_USER, scratchPath.c_str());
    SetEnvironmentVariableA(kSharedVariable, nullptr);
}

void Clear()
{
    RegDeleteTreeA(userScratch, nullptr);
    RegDeleteTreeA(machineScratch, nullptr);
}

void CreateKey(HKEY root, const std::string& path)
{
    RegCloseKey(Create(root, path));
}

void SetBytes(HKEY root, const std::string& path, const char* name, const void* data, DWORD size, DWORD type)
{
    const HKEY key = Create(root, path);
    Check(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), "RegSetValueExA");
    RegCloseKey(key);
}

void SetText(HKEY root, const std::string& path, const char* name, const std::string& text, DWORD type)
{
    SetBytes(root, path, name, text.c_str(), static_cast<DWORD>(text.size() + 1), type);
}

void SetNumber(HKEY root, const std::string& path, const char* name, std::uint32_t value)
{
    SetBytes(root, path, name, &value, sizeof value, REG_DWORD);
}

} // namespace scratch_registry
