// Where LoadLibraryA, called by the driver inside this process, finds a
// library by the name that the driver gives: a name with a folder in it is
// taken as it stands; a plain name is looked for in the program's folder, the
// folder set with SetDllDirectory (the console's --dll-dir), the system
// folders, then the current folder (only while no such folder is set) and
// the folders of PATH. A name without an extension gets ".dll".
#pragma once

#include <string>
#include <vector>

struct LibrarySearch {
    std::string found;                 // the full path of the file the load would take; empty when none
    std::vector<std::string> searched; // the folders looked in, in order
};

// dllDirectory: the folder set with SetDllDirectory, or empty.
LibrarySearch SearchLibrary(const std::string& name, const std::string& dllDirectory);

// The full path of the module of that name loaded in this process; empty when none is.
std::string LoadedModulePath(const char* name);
// The folder of this program, with no trailing backslash.
std::string ProgramFolder();
