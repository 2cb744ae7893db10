// The driver library as the host server sees it: loaded from a path with
// LoadLibraryA, its five exports looked up by name and called as cdecl
// functions with 32-bit arguments.
#pragma once

#include <windows.h>

#include <cstdint>

#include "toolkit/line_text.h"
#include "driver/export_contract.h"

// The five exports, typed by the driver's own declarations.
struct DriverLibrary : DriverExports {
    HMODULE module = nullptr;
};

// Loads the library and looks up all five exports. On failure the library is
// freed again and error says what went wrong.
bool LoadDriverLibrary(const char* path, DriverLibrary& driver, LineText& error);
void FreeDriverLibrary(DriverLibrary& driver);

// The default path: KOVRANE.dll in the folder of the running executable.
bool DefaultDriverPath(LineText& path);
