// Reading configuration values from the Windows registry. Keys are opened with
// no options and KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY. The
// destination holds its default before each query, and keeps it unless the
// value fits exactly as the reader expects it.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr REGSAM kConfigKeyAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
static_assert(kConfigKeyAccess == 0x19);

// The opened key, or null when it cannot be opened (a key without values).
HKEY OpenConfigKey(HKEY root, const char* path);
void CloseConfigKey(HKEY key);

// What a read makes of a value: taken, or why the destination keeps its
// default. The registry type is not looked at.
enum class ConfigTake {
    Taken,
    NoKey,        // the key did not open
    NoValue,      // the key has no such value
    TooLong,      // the value is larger than the size given
    WrongSize,    // a number that is not exactly 4 bytes
    Unterminated, // a text that fills the size given without a terminator
};

// The rules alone, applied to the outcome of one query of size bytes: the
// readers below and the field tools judge a value by these.
ConfigTake JudgeConfigNumber(bool keyOpen, LONG result, DWORD size);
ConfigTake JudgeConfigText(bool keyOpen, LONG result, const char* data, DWORD size, DWORD capacity);

// A 32-bit number: taken only when the query succeeds with exactly 4 bytes.
ConfigTake QueryConfigNumber(HKEY key, const char* name, std::uint32_t& destination);

// A text of at most capacity bytes (255 at most) with its terminator. The
// destination holds the fallback unless the query succeeds and the text,
// terminated, fits.
ConfigTake QueryConfigText(HKEY key, const char* name, char* destination, DWORD capacity, const char* fallback);
