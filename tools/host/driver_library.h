// The driver library as the host server sees it: loaded from a path with
// LoadLibraryA, its five exports looked up by name and called as cdecl
// functions with 32-bit arguments.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/line_text.h"

using CanOpenFn = int(__cdecl*)(std::uint32_t kbit);
using CanSendFn = int(__cdecl*)(std::uint32_t id, std::uint32_t length, std::uint8_t* data);
using CanReceiveFn = int(__cdecl*)(std::uint32_t* id, std::uint32_t* length, std::uint8_t* data8,
                                   std::uint32_t timeoutMs);
using CanSetReceiveMaskFn = int(__cdecl*)(std::uint32_t id);
using CanCloseFn = int(__cdecl*)();

struct DriverLibrary {
    HMODULE module = nullptr;
    CanOpenFn open = nullptr;
    CanSendFn send = nullptr;
    CanReceiveFn receive = nullptr;
    CanSetReceiveMaskFn setReceiveMask = nullptr;
    CanCloseFn close = nullptr;
};

// Loads the library and looks up all five exports. On failure the library is
// freed again and error says what went wrong.
bool LoadDriverLibrary(const char* path, DriverLibrary& driver, LineText& error);
void FreeDriverLibrary(DriverLibrary& driver);

// The default path: KOVRANE.dll in the folder of the running executable.
bool DefaultDriverPath(LineText& path);
