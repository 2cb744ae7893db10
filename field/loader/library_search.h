// Where LoadLibraryA, called by the driver inside this process, finds a
// library by the name that the driver gives: a name with a folder in it is
// taken as it stands; a plain name is looked for in the program's folder, the
// folder set with SetDllDirectory (the console's --dll-dir), the system
// folders, then the current folder (only while no such folder is set) and
// the folders of PATH. A name without an extension gets ".dll".
#pragma once

#include "field/loader/file_paths.h"

#include <string>
#include <vector>

struct LibrarySearch {
    std::string found;                 // the full path of the file the load would take; empty when none
    std::vector<std::string> searched; // the folders looked in, in order
    std::vector<std::string> folders;  // a folder of the library's name where the search stopped: the loader
                                       // takes it for the library and fails
};

// dllDirectory: the folder set with SetDllDirectory, or empty. programFolder:
// the folder of the program that loads the driver (a host server's), searched
// first; empty: this program's.
LibrarySearch SearchLibrary(const std::string& name, const std::string& dllDirectory,
                            const std::string& programFolder = {});

// The full path of the module of that name loaded in this process; empty when none is.
std::string LoadedModulePath(const char* name);
