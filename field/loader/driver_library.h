// The driver library as the host server sees it: loaded from a path with
// LoadLibraryA, its exports looked up by name (driver/export_contract.h) and
// called as cdecl functions with 32-bit arguments.
#pragma once

#include <windows.h>

#include <cstdint>

#include "driver/export_contract.h"
#include "toolkit/line_buffer.h"

// The exports, typed by the driver's own declarations, and the module.
struct DriverLibrary : DriverExports {
    HMODULE module = nullptr;
};

// Loads the library and looks up every export. On failure the library is
// freed again and error says what went wrong (every export that it lacks).
bool LoadDriverLibrary(const char* path, DriverLibrary& driver, LineBuffer& error);
void FreeDriverLibrary(DriverLibrary& driver);

// The default path: KOVRANE.dll in the folder of the running executable.
bool DefaultDriverPath(LineBuffer& path);
