// Presence check of a stand-in at its load: the hub decides, by library and
// by this DLL's own file name, whether the load goes on.
#pragma once

#include <windows.h>

#include "sim/hub/simhub_scripts.h"

namespace standin {

// The file name of the module without its folder, e.g. "VCI11UN6_NOCANCEL.DLL".
inline bool ModuleFileName(HINSTANCE module, char (&name)[MAX_PATH])
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    DWORD start = length;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') {
        --start;
    }
    DWORD i = 0;
    for (; start + i < length; ++i) {
        name[i] = path[start + i];
    }
    name[i] = '\0';
    return true;
}

// From DllMain(PROCESS_ATTACH): true when the load goes on.
inline bool AttachStandin(HINSTANCE module, int lib)
{
    char name[MAX_PATH];
    if (!ModuleFileName(module, name)) {
        return simhub_library_attach(lib) != 0;
    }
    return simhub_library_attach_file(lib, name) != 0;
}

} // namespace standin
