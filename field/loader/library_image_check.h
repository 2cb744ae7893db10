// A library judged as the Windows loader judges it, from the files alone and
// without running any of its code: the image (headers, section layout,
// export directory, the tables the loader walks), then every library it
// imports, and theirs in turn, each found along the search order of the
// driver's LoadLibraryA, with every imported function looked up in the
// export table of the library that must provide it.
//
// The answer is a list of issues, each naming the file concerned, the chain
// of imports that leads to it, what is wrong, the Windows error the load
// ends in and a fix. The doctor turns them into its findings.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Where the loader looks for a library named without a folder, in its order.
// SystemSearchContext fills it from this system; tests build their own.
struct LoaderSearchContext {
    std::string hostFolder;                 // the folder of the program that loads the library
    std::string dllDirectory;               // the folder set with SetDllDirectory (--dll-dir), or empty
    std::vector<std::string> systemFolders; // the system folder, the 16-bit system folder, the Windows folder
    std::string currentFolder;              // searched only while no dllDirectory is set
    std::vector<std::string> pathFolders;   // the folders of PATH, in order
    std::vector<std::string> knownDlls;     // file names the loader takes from the system folder only
    bool apiSets = true;                    // api-ms-win-*/ext-ms-* names resolved by the system's API sets
};

// The context of a load made by a program in hostFolder (empty: this
// program's folder) with dllDirectory set (empty: none).
LoaderSearchContext SystemSearchContext(const std::string& hostFolder, const std::string& dllDirectory);

// How a library name was resolved.
enum class LibraryOrigin {
    GivenPath,   // a name with a folder in it, taken as it stands
    HostFolder,
    DllDirectory,
    SystemFolder,
    CurrentFolder,
    PathFolder,
    KnownDll,    // listed under KnownDLLs: the system folder's copy, whatever the search order says
    ApiSet,      // an API set that this system provides
    NotFound,
};

// What stands where a library should be.
enum class LibraryFileKind {
    File,
    Missing,
    Folder,     // a folder of that name
    Empty,      // a file of zero bytes
    Unreadable, // a file that cannot be opened or read
};

enum class ImageProblem {
    NotFound,          // a library needed is not found (126)
    Folder,            // a folder where the library should be; the search stops there (5)
    EmptyFile,         // a zero-byte file (1006; wine gives 193)
    Unreadable,        // cannot be opened or read (5)
    NotPe,             // no MZ/PE image (193)
    WrongMachine,      // not an x86 image, or a 64-bit optional header (193)
    NotDll,            // an image without the DLL flag: it loads, but as no library (warning)
    BadLayout,         // headers, sections, SizeOfImage or alignment the loader refuses (193)
    BadExportTable,    // an export directory the loader cannot use (GetProcAddress faults or fails)
    BadImportTable,    // an import directory the loader cannot walk (193 or 998)
    BadTable,          // another table the loader applies (relocations, TLS, load configuration), a start-up
                       // outside the code (998), or a demanded signature check (577)
    MissingFunction,   // an imported function that its library does not export (127)
    MissingOrdinal,    // an import by ordinal that its library does not have (182)
    BadForwarder,      // an export forwarded to a library or function that is not there (127 or 126)
    TooDeep,           // the dependency tree is deeper or wider than the check follows (note)
};

struct ImageIssue {
    ImageProblem problem = ImageProblem::NotFound;
    std::string file;               // the file concerned (full path, or the name when it was not found)
    std::vector<std::string> chain; // the file names from the library checked down to the file concerned
    std::string what;               // in words: "vcinpl.dll needs X.dll, which is not found"
    DWORD windowsError = 0;         // the error LoadLibrary ends in (GetProcAddress, for the library's own
                                    // damaged export table); 0 for a note
    bool loadFails = false;         // LoadLibrary fails; false: it loads, and the issue still stands
    std::string fix;                // what to do about it
};

// One library of the tree, as resolved.
struct ResolvedLibrary {
    std::string name;               // as imported, e.g. "simhub.dll"
    std::string path;               // the file found; empty when none was
    LibraryOrigin origin = LibraryOrigin::NotFound;
    std::vector<std::string> chain; // from the library checked down to this one
};

struct LibraryImageReport {
    std::string path;                       // the library checked
    LibraryFileKind kind = LibraryFileKind::Missing;
    bool loads = false;                     // the loader would load it and its dependencies
    std::uint16_t machine = 0;              // of the library itself, 0 when not read
    bool pe32Plus = false;
    std::vector<ImageIssue> issues;         // in the order found, the library's own first
    std::vector<std::string> missingEntries; // required entry points that it does not export usably
    std::vector<ResolvedLibrary> dependencies; // every library of the tree, each once
};

// Where LoadLibraryA, in that context, finds the library of that name (a
// name with a folder in it is taken as it stands; ".dll" is added to a name
// without an extension). The chain is left empty.
ResolvedLibrary ResolveLibrary(const std::string& name, const LoaderSearchContext& context);

// Bounds of the walk through the tree of dependencies.
inline constexpr int kMaxDependencyDepth = 16;
inline constexpr std::size_t kMaxDependencyCount = 256;

// Checks the library at path (a full path, as the driver passes it or as a
// search found it). requiredEntries: the entry points the driver looks up
// with GetProcAddress; each that the export table does not give usably is
// listed in missingEntries. System libraries found in the system folders,
// as KnownDLLs or as API sets are taken as loadable; only the functions
// imported from them are looked up in their export tables.
LibraryImageReport CheckLibraryImage(const std::string& path, const LoaderSearchContext& context,
                                     std::span<const char* const> requiredEntries);
