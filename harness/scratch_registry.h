// A registry of its own for each test process: HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE are redirected to fresh scratch keys, so the driver reads
// (and the tests write) only what the test put there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace scratch_registry {

void Install(); // once per process, before any test; its child processes may Join it
// In a child process of a process that installed its scratch registry (the
// environment variable KOVRANE_SCRATCH_REGISTRY names it): the same scratch
// keys, not created, not emptied and not removed here. False without one.
bool Join();
void Remove();  // at process end: the overrides undone, the scratch keys deleted
void Clear();   // both roots emptied

void CreateKey(HKEY root, const std::string& path);
// The text with its terminator, as REG_SZ (or the type given).
void SetText(HKEY root, const std::string& path, const char* name, const std::string& text, DWORD type = REG_SZ);
// Exactly these bytes, of the type given.
void SetBytes(HKEY root, const std::string& path, const char* name, const void* data, DWORD size, DWORD type);
void SetNumber(HKEY root, const std::string& path, const char* name, std::uint32_t value);

} // namespace scratch_registry

// The keys that the driver reads, written out here on their own and named
// apart from the driver's (config/registry_keys.h), so that a test that finds
// its values read holds the driver's key names to these.
inline const std::string kToolSettingsKey = "Software\\Brenholt\\Morlacca\\Settings";
inline const std::string kToolProfilesPrefix = "Software\\Brenholt\\Ardenvue\\Profiles\\";
inline const std::string kHostDriverKey = "Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302";
inline const std::string kHwRegistrySignKey = "Software\\IXXAT\\HW";
