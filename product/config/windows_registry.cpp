// Reading numbers and texts from the Windows registry by the driver's rules for
// missing and malformed values.
#include "config/windows_registry.h"

#include <array>

namespace {

// Upper bound for every text read: QueryConfigText turns larger capacities away, so the size it
// passes to the query never exceeds the scratch buffer.
constexpr DWORD kTextScratchSize = 255;

// lstrcpynA counts the terminator in its limit, so a capacity of 8 keeps at most 7 characters and
// cuts longer text.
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

ConfigTake JudgeConfigNumber(bool keyOpen, LONG result, DWORD size)
{
    if (!keyOpen) {
        return ConfigTake::NoKey;
    }
    // Tested ahead of the general failure check, otherwise an oversized value would be reported as
    // NoValue.
    if (result == ERROR_MORE_DATA) {
        return ConfigTake::TooLong;
    }
    if (result != ERROR_SUCCESS) {
        return ConfigTake::NoValue;
    }
    return size == sizeof(std::uint32_t) ? ConfigTake::Taken : ConfigTake::WrongSize;
}

// Needs a capacity of at least 1, since the terminator test reads data[size - 1]; QueryConfigText
// rejects 0 before it calls this.
ConfigTake JudgeConfigText(bool keyOpen, LONG result, const char* data, DWORD size, DWORD capacity)
{
    if (!keyOpen) {
        return ConfigTake::NoKey;
    }
    if (result == ERROR_MORE_DATA) {
        return ConfigTake::TooLong;
    }
    if (result != ERROR_SUCCESS) {
        return ConfigTake::NoValue;
    }
    if (size > capacity) {
        return ConfigTake::TooLong;
    }
    // The text with its terminator must fit: a full buffer needs a NUL at its end.
    if (size == capacity && data[size - 1] != '\0') {
        return ConfigTake::Unterminated;
    }
    return ConfigTake::Taken;
}

ConfigTake QueryConfigNumber(HKEY key, const char* name, std::uint32_t& destination)
{
    if (key == nullptr) {
        return ConfigTake::NoKey;
    }
    // The query writes to a local, so a failed or wrong-sized read cannot leave part of a value in
    // destination.
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    const ConfigTake take = JudgeConfigNumber(true, result, size);
    if (take == ConfigTake::Taken) {
        destination = value;
    }
    return take;
}

ConfigTake QueryConfigText(HKEY key, const char* name, char* destination, DWORD capacity, const char* fallback)
{
    // Storing the fallback first lets each early return below leave the default in place.
    CopyText(destination, capacity, fallback);
    if (key == nullptr) {
        return ConfigTake::NoKey;
    }
    if (capacity == 0 || capacity > kTextScratchSize) {
        return ConfigTake::TooLong; // no reader asks for such a size
    }
    std::array<char, kTextScratchSize> scratch{};
    // Goes in as the room offered and comes back as the number of bytes in the value.
    DWORD size = capacity;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(scratch.data()), &size);
    const ConfigTake take = JudgeConfigText(true, result, scratch.data(), size, capacity);
    if (take != ConfigTake::Taken) {
        return take;
    }
    // Registry text may be stored without a terminator: 3 bytes read with capacity 8 get a NUL at
    // index 3. When size equals capacity, the judge has already found the NUL in the last byte.
    if (size < capacity) {
        scratch[size] = '\0';
    }
    CopyText(destination, capacity, scratch.data());
    return take;
}
