// A PE image read from a file's bytes the way the loader maps and walks it:
// the headers and section layout that decide whether it maps at all, the
// import directory that the loader resolves, the relocation and TLS tables
// that it applies, and the export directory that GetProcAddress searches.
// Every read goes through the mapped view: an address outside the image, or
// a structure that runs past its end, is a finding, never a read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr std::uint16_t kMachineI386 = 0x014C;

// The part of the image that a fault lies in, in the order the loader meets them.
enum class PeDamage {
    None,
    NotPe,        // no MZ header, or no PE signature
    WrongMachine, // a PE image for another processor, or a 64-bit one
    Signature,    // it demands a signature check (force integrity)
    Layout,       // headers, sections, SizeOfImage, alignment: the image does not map
    Imports,      // the import directory cannot be walked
    Tables,       // relocations, TLS or load configuration the loader cannot apply
    StartUp,      // an entry point or TLS callback outside the code: the start-up crashes
};

struct PeSection {
    std::string name;
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0; // as mapped: the raw size when the header gives 0, up to the section alignment
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t characteristics = 0;
};

struct PeImportedFunction {
    bool byOrdinal = false;
    std::uint16_t ordinal = 0; // by ordinal
    std::uint16_t hint = 0;    // by name
    std::string name;
};

struct PeImportedLibrary {
    std::string name;
    std::vector<PeImportedFunction> functions;
};

struct PeExports {
    bool present = false;
    std::uint32_t directoryRva = 0; // an export whose address falls in the directory is a forwarder
    std::uint32_t directorySize = 0;
    std::uint32_t base = 0;
    std::vector<std::uint32_t> functions;  // the function table, by index
    std::vector<std::string> names;        // the name table, in its order
    std::vector<std::uint16_t> nameIndex;  // the ordinal table: the function index of each name
    std::vector<std::string> forwarders;   // by index: "LIB.Function" for a forwarder, else empty
};

struct PeImage {
    PeDamage damage = PeDamage::None;
    std::string what;          // the fault, in words ("its SizeOfImage ends inside its last section")
    std::uint16_t machine = 0;
    bool pe32Plus = false;
    bool isDll = false;
    std::uint32_t sizeOfImage = 0;
    std::vector<PeSection> sections;
    std::vector<PeImportedLibrary> imports;
    PeExports exports;
    std::string exportDamage;  // when not empty, GetProcAddress on this image reads outside it
    std::uint32_t resourceRva = 0;
    bool sixteenBit = false;   // an NE image: a library of 16-bit Windows (damage NotPe)
    std::vector<std::string> flaws; // faults that the loader maps anyway: damaged, but it loads
};


// Reads the image from the file's bytes. The exports are read even when a
// later table is damaged; nothing is read after a layout fault.
PeImage ReadPeImage(std::span<const std::uint8_t> file);

// What GetProcAddress finds, searching as the loader does: a name by the
// hint, then by binary search of the sorted name table; an ordinal through Base.
enum class ExportFound {
    Function,  // an address inside the image
    Forwarder, // a text "LIB.Function" or "LIB.#ordinal"
    Missing,   // not there, or an empty or out-of-range slot of the function table
};
struct ExportLookup {
    ExportFound found = ExportFound::Missing;
    std::uint32_t index = 0;   // into the function table
    std::string forwarder;
};
ExportLookup FindExportByName(const PeImage& image, const std::string& name, int hint = -1);
ExportLookup FindExportByOrdinal(const PeImage& image, std::uint32_t ordinal);

// "x86 (32-bit)", "x64 (64-bit)", ... or "machine 0x...".
std::string ImageMachineName(std::uint16_t machine, bool pe32Plus);
