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

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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
    SixteenBit,        // a library of 16-bit Windows (an NE image, 193)
    Damaged,           // damaged, but the loader maps it anyway (a flaw of the image; no load failure)
    SystemFunction,    // an imported function that no system library of this Windows exports (127)
    BesideLibrary,     // a dependency not found, but present beside the library that needs it (126)
    StaleCopy,         // a dependency found first lacks a function that a copy later in the search has (127)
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

// Every file of that name along the search order, in its order (a name with
// a folder in it: that file alone, when it is one).
std::vector<std::string> LibraryCopies(const std::string& name, const LoaderSearchContext& context);

// "Windows Vista", "Windows 8", ...: the first Windows whose system libraries
// export the function, for the functions a vendor library is likely to
// import from them; empty for any other.
std::string_view FirstWindowsWith(std::string_view function);
// This Windows as its version numbers: "10.0, build 19045".
std::string ThisWindowsVersion();

// The faults for which the check refuses an image that wine's loader loads:
// in each, Windows is the stricter loader. Every other fault is one that
// both refuse, or a flaw that does not stop the load.
struct StricterThanWine {
    std::string_view fault;   // a text of the issue's "what"
    std::string_view windows; // what Windows does
};
inline constexpr std::array<StricterThanWine, 14> kStricterThanWine{{
    {"which does not export",
     "Windows refuses to load a library when a function that it imports is missing in the library that should "
     "export it (127, or 182 for an ordinal); wine binds the import to a stub and loads it"},
    {"its section addresses are not in order, aligned and without gaps or overlaps",
     "Windows builds the image from the section table in order: each section must start where the one before it "
     "ends (the first where the headers end), rounded up to SectionAlignment, or the load fails with 193"},
    {"its section or file alignment is not one the loader accepts",
     "Windows takes a FileAlignment that is a power of two from 512 to 64 KiB (or equal to a SectionAlignment below "
     "the page size) and a SectionAlignment no smaller; any other fails with 193"},
    {"its header does not mark it as an executable image",
     "Windows refuses an image whose IMAGE_FILE_EXECUTABLE_IMAGE flag is clear (193)"},
    {"its header demands a signature check that it cannot pass",
     "Windows checks the signature of an image marked FORCE_INTEGRITY and refuses an unsigned one (577)"},
    {"it is cut short: a section runs past the end of the file",
     "Windows refuses an image whose section data (PointerToRawData plus SizeOfRawData) runs past the end of the "
     "file, as in a download cut short (193); wine maps some such sections and fills them with zeros"},
    {"it is cut short inside its headers",
     "Windows refuses an image whose SizeOfHeaders runs past the end of the file (193)"},
    {"its SizeOfImage ends before the end of its last section",
     "Windows refuses an image whose sections reach beyond its SizeOfImage (193)"},
    {"its sections reach beyond what the loader maps",
     "Windows refuses sections whose sizes in memory reach beyond the address space of a 32-bit image (193)"},
    {"one of its data directories lies outside the image",
     "Windows relocates every library built for address space layout randomisation at load and walks its "
     "relocation blocks to the directory's end; it walks the import, TLS and load-configuration tables of every "
     "library; a table outside the image fails the load"},
    {"its relocation table",
     "Windows relocates every library built for address space layout randomisation, so every block of its "
     "relocation table is applied at load; wine applies them only when the preferred base is taken"},
    {"its ImageBase is not the base its code was linked for",
     "Windows relocates the library at load (address space layout randomisation): an address that its relocations "
     "name but that lies outside the image, as linked, ends up pointing nowhere"},
    {"the TLS",
     "Windows (Vista and later) sets up the TLS of a library loaded at run time when it loads it: it writes the TLS "
     "index, copies the TLS data into every thread and calls the TLS callbacks, so a TLS directory that points "
     "outside the image or outside writable data fails the load (998 or 1114)"},
    {"a TLS callback of the image points outside its code",
     "Windows calls every TLS callback of the library when it loads it; one outside its code crashes the load"},
}};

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
