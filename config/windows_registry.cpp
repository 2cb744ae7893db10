#include "config/windows_registry.h"

#include <array>

namespace {

constexpr DWORD kTextScratchSize = 255;

void CopyText(char* destination, DWORD capacity, const char* source)
{
    lstrcpynA(destination, source, static_cast<int>(capacity));
}

} // namespace

HKEY OpenConfigKey(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, kConfigKeyAccess, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

void CloseConfigKey(HKEY key)
{
    if (key != nullptr) {
        RegCloseKey(key);
    }
}

void QueryConfigNumber(HKEY key, const char* name, std::uint32_t& destination)
{
    if (key == nullptr) {
        return;
    }
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        size == sizeof value) {
        destination = value;
    }
}

void QueryConfigText(HKEY key, const char* name, char* destination, DWORD capacity, const char* fallback)
{
    CopyText(destination, capacity, fallback);
    if (key == nullptr || capacity == 0 || capacity > kTextScratchSize) {
        return;
    }
    std::array<char, kTextScratchSize> scratch{};
    DWORD size = capacity;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(scratch.data()), &size) !=
            ERROR_SUCCESS ||
        size > capacity) {
        return;
    }
    // The text with its terminator must fit: a full buffer needs a NUL at its end.
    if (size == capacity && scratch[size - 1] != '\0') {
        return;
    }
    if (size < capacity) {
        scratch[size] = '\0';
    }
    CopyText(destination, capacity, scratch.data());
}
