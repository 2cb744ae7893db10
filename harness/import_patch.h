// Replaces one imported function in a module's import address table. Only the
// calls that the module makes through its own import table are redirected.
#pragma once

#include <windows.h>

// Returns the address that the table held, or null when the module does not
// import that function from that DLL.
void* PatchImport(HMODULE module, const char* dllName, const char* functionName, void* replacement);
