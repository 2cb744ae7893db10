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

// A 32-bit number: taken only when the query succeeds with exactly 4 bytes.
void QueryConfigNumber(HKEY key, const char* name, std::uint32_t& destination);

// A text of at most capacity bytes (255 at most) with its terminator. The
// destination holds the fallback unless the query succeeds and the text,
// terminated, fits.
void QueryConfigText(HKEY key, const char* name, char* destination, DWORD capacity, const char* fallback);
