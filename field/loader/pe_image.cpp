// A PE image read from bytes as the loader maps it: headers, sections, imports,
// relocations, TLS and exports, every read inside the mapped view.
#include "field/loader/pe_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kNeSignature = 0x454E; // "NE"
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint16_t kFileExecutableImage = 0x0002;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint32_t kSectionCode = 0x00000020;
constexpr std::uint32_t kSectionInitializedData = 0x00000040;
constexpr std::uint32_t kSectionUninitializedData = 0x00000080;
constexpr std::uint32_t kSectionExecute = 0x20000000;
constexpr std::uint32_t kSectionWrite = 0x80000000;
constexpr std::uint16_t kDllForceIntegrity = 0x0080;
constexpr std::uint32_t kOrdinalFlag = 0x80000000;
constexpr std::uint32_t kPage = 4096;
constexpr std::uint16_t kMaxSections = 96;
constexpr std::uint32_t kMaxImageSize = 256u << 20;
constexpr std::uint32_t kMaxAlignment = 64u << 20;
constexpr std::size_t kMaxNameLength = 512;
constexpr std::uint32_t kMaxExports = 65536; // ordinals are 16 bits
constexpr std::size_t kMaxImportedLibraries = 4096;
constexpr std::size_t kMaxImportsPerLibrary = 65536;
constexpr std::size_t kMaxTlsCallbacks = 256;

// The optional header of a PE32 image: offsets of the fields the loader reads.
constexpr std::size_t kOptEntryPoint = 16;
constexpr std::size_t kOptImageBase = 28;
constexpr std::size_t kOptSectionAlignment = 32;
constexpr std::size_t kOptFileAlignment = 36;
constexpr std::size_t kOptSizeOfImage = 56;
constexpr std::size_t kOptSizeOfHeaders = 60;
constexpr std::size_t kOptDllCharacteristics = 70;
constexpr std::size_t kOptDirectoryCount = 92;
constexpr std::size_t kOptDirectories = 96;

enum Directory : std::size_t {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirBaseReloc = 5,
    kDirTls = 9,
    kDirLoadConfig = 10,
    kDirBoundImport = 11,
    kDirIat = 12,
    kDirDelayImport = 13,
    kDirClr = 14,
    kDirCount = 16,
};

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

bool PowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// The file's bytes, every read bounded.
class FileBytes {
public:
    explicit FileBytes(std::span<const std::uint8_t> data) : data_(data) {}
    bool Has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8); }
    std::uint32_t U32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
               static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
    }
    std::size_t size() const { return data_.size(); }
    std::uint8_t operator[](std::size_t at) const { return data_[at]; }

private:
    std::span<const std::uint8_t> data_;
};

// The image as the loader maps it: the headers, then each section's raw data
// followed by zeros up to its aligned virtual size. Reads by relative virtual
// address; a read that leaves the image fails.
class MappedView {
public:
    MappedView(const FileBytes& file, const std::vector<PeSection>& sections, std::uint32_t sizeOfHeaders,
               std::uint32_t sizeOfImage)
        : file_(file), sections_(sections), sizeOfHeaders_(sizeOfHeaders), sizeOfImage_(sizeOfImage)
    {
    }

    bool Inside(std::uint64_t rva, std::uint64_t length) const
    {
        return rva <= sizeOfImage_ && length <= sizeOfImage_ - rva;
    }
    bool Byte(std::uint32_t rva, std::uint8_t& value) const
    {
        if (rva >= sizeOfImage_) {
            return false;
        }
        if (rva < sizeOfHeaders_) {
            value = file_[rva];
            return true;
        }
        for (const PeSection& section : sections_) {
            if (rva >= section.virtualAddress && rva - section.virtualAddress < section.virtualSize) {
                const std::uint32_t within = rva - section.virtualAddress;
                value = within < section.rawSize ? file_[section.rawOffset + within] : 0;
                return true;
            }
        }
        value = 0; // the alignment padding after a section: mapped, and zero
        return true;
    }
    bool U16(std::uint32_t rva, std::uint16_t& value) const
    {
        std::uint8_t b0 = 0;
        std::uint8_t b1 = 0;
        if (!Inside(rva, 2) || !Byte(rva, b0) || !Byte(rva + 1, b1)) {
            return false;
        }
        value = static_cast<std::uint16_t>(b0 | b1 << 8);
        return true;
    }
    bool U32(std::uint32_t rva, std::uint32_t& value) const
    {
        if (!Inside(rva, 4)) {
            return false;
        }
        value = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            std::uint8_t b = 0;
            if (!Byte(rva + i, b)) {
                return false;
            }
            value |= static_cast<std::uint32_t>(b) << (8 * i);
        }
        return true;
    }
    // A NUL-terminated text inside the image, at most kMaxNameLength long.
    bool Text(std::uint32_t rva, std::string& text) const
    {
        text.clear();
        for (std::uint64_t at = rva; at < sizeOfImage_; ++at) {
            std::uint8_t b = 0;
            if (!Byte(static_cast<std::uint32_t>(at), b)) {
                return false;
            }
            if (b == 0) {
                return true;
            }
            if (text.size() >= kMaxNameLength) {
                return false;
            }
            text.push_back(static_cast<char>(b));
        }
        return false;
    }
    const PeSection* SectionOf(std::uint32_t rva) const
    {
        for (const PeSection& section : sections_) {
            if (rva >= section.virtualAddress && rva - section.virtualAddress < section.virtualSize) {
                return &section;
            }
        }
        return nullptr;
    }
    bool InCode(std::uint32_t rva) const
    {
        const PeSection* section = SectionOf(rva);
        return section != nullptr && (section->characteristics & kSectionExecute) != 0;
    }

private:
    const FileBytes& file_;
    const std::vector<PeSection>& sections_;
    std::uint32_t sizeOfHeaders_;
    std::uint32_t sizeOfImage_;
};

// A fault that the loader maps anyway: the file is damaged, but it loads.
void Flaw(PeImage& image, const char* what)
{
    if (std::find(image.flaws.begin(), image.flaws.end(), what) == image.flaws.end()) {
        image.flaws.emplace_back(what);
    }
}

bool Fail(PeImage& image, PeDamage damage, const char* what)
{
    image.damage = damage;
    image.what = what;
    return false;
}

bool ExportFault(PeImage& image, const char* what)
{
    image.exportDamage = what;
    image.exports = PeExports{};
    return false;
}

bool ReadExports(const MappedView& view, DataDirectory directory, PeImage& image)
{
    PeExports& exports = image.exports;
    exports.present = true;
    exports.directoryRva = directory.rva;
    exports.directorySize = directory.size;
    std::uint32_t functionCount = 0;
    std::uint32_t nameCount = 0;
    std::uint32_t functions = 0;
    std::uint32_t names = 0;
    std::uint32_t ordinals = 0;
    if (!view.Inside(directory.rva, 40) || !view.U32(directory.rva + 16, exports.base) ||
        !view.U32(directory.rva + 20, functionCount) || !view.U32(directory.rva + 24, nameCount) ||
        !view.U32(directory.rva + 28, functions) || !view.U32(directory.rva + 32, names) ||
        !view.U32(directory.rva + 36, ordinals)) {
        return ExportFault(image, "its export directory lies outside the image");
    }
    // GetProcAddress reads only the entries it indexes: a count that runs
    // past the image leaves the entries inside it usable.
    if ((functionCount > 0 && !view.Inside(functions, 4)) ||
        (nameCount > 0 && (!view.Inside(names, 4) || !view.Inside(ordinals, 2)))) {
        return ExportFault(image, "its export function, name or ordinal table lies outside the image");
    }
    const auto fits = [&](std::uint32_t table, std::uint32_t count, std::uint32_t width) {
        const std::uint64_t room = (std::uint64_t{image.sizeOfImage} - table) / width;
        if (count > room) {
            Flaw(image, "a count of its export directory runs past the image");
            return static_cast<std::uint32_t>(room);
        }
        return count;
    };
    if (functionCount > 0) {
        functionCount = fits(functions, functionCount, 4);
    }
    if (nameCount > 0) {
        nameCount = std::min(fits(names, nameCount, 4), fits(ordinals, nameCount, 2));
    }
    if (functionCount > kMaxExports || nameCount > kMaxExports) {
        // Ordinals are 16 bits: GetProcAddress reaches no entry beyond them.
        Flaw(image, "its export directory counts more than 65536 entries");
        functionCount = std::min(functionCount, kMaxExports);
        nameCount = std::min(nameCount, kMaxExports);
    }
    exports.functions.resize(functionCount);
    exports.forwarders.resize(functionCount);
    for (std::uint32_t i = 0; i < functionCount; ++i) {
        std::uint32_t rva = 0;
        view.U32(functions + 4 * i, rva);
        exports.functions[i] = rva;
        if (rva == 0) {
            continue;
        }
        // A broken entry fails only the look-up that reaches it.
        if (rva >= directory.rva && rva - directory.rva < directory.size) {
            if (!view.Text(rva, exports.forwarders[i]) || exports.forwarders[i].find('.') == std::string::npos) {
                Flaw(image, "a forwarder of its export table is not a LIBRARY.Function text");
                exports.forwarders[i].clear();
                exports.functions[i] = 0;
            }
        } else if (!view.Inside(rva, 1)) {
            // GetProcAddress gives the address as it stands: a call through it crashes.
            Flaw(image, "an entry of its export function table points outside the image");
        }
    }
    exports.names.resize(nameCount);
    exports.nameIndex.resize(nameCount);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        std::uint32_t nameRva = 0;
        view.U32(names + 4 * i, nameRva);
        view.U16(ordinals + 2 * i, exports.nameIndex[i]);
        if (!view.Text(nameRva, exports.names[i])) {
            // Met only by a search that reaches it; it sorts after every name.
            Flaw(image, "a name of its export table lies outside the image");
            exports.names[i] = "\xFF";
        }
    }
    return true;
}

// The import address table that the header names must be filled by the
// import directory slot for slot: a slot that holds an entry but that no
// import fills keeps an address of the file, and the library's code would
// call through it. Empty slots between the tables are padding.
enum class AddressTable {
    Filled,
    Stray,   // slots that hold something else than an import: the directory is off, no import is
    Unbound, // slots that hold an import (the RVA of a hint and name) that no descriptor binds
};

// Whether a slot's entry is what an unbound import holds: the RVA of a hint
// and a function name inside the image.
bool LooksLikeImport(const MappedView& view, std::uint32_t entry)
{
    std::string name;
    if ((entry & kOrdinalFlag) != 0 || !view.Inside(entry, 3) || !view.Text(entry + 2, name) || name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@' ||
               c == '?' || c == '$';
    });
}

AddressTable FillsAddressTable(const MappedView& view, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& filled,
                               DataDirectory table)
{
    if (table.rva == 0 || table.size == 0) {
        return AddressTable::Filled;
    }
    AddressTable result = AddressTable::Filled;
    for (std::uint64_t slot = table.rva; slot + 4 <= std::uint64_t{table.rva} + table.size; slot += 4) {
        const bool covered = std::any_of(filled.begin(), filled.end(), [&](const auto& range) {
            return slot >= range.first && slot + 4 <= std::uint64_t{range.first} + range.second;
        });
        std::uint32_t entry = 0;
        if (covered || (view.U32(static_cast<std::uint32_t>(slot), entry) && entry == 0)) {
            continue;
        }
        if (LooksLikeImport(view, entry)) {
            return AddressTable::Unbound;
        }
        result = AddressTable::Stray;
    }
    return result;
}

bool ReadImports(const MappedView& view, DataDirectory directory, DataDirectory addressTable, PeImage& image)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> filled; // address tables: start, bytes with the end mark
    for (std::size_t i = 0;; ++i) {
        if (i >= kMaxImportedLibraries) {
            return Fail(image, PeDamage::Imports, "its import directory has no end");
        }
        const std::uint32_t descriptor = directory.rva + static_cast<std::uint32_t>(20 * i);
        std::uint32_t lookup = 0;
        std::uint32_t stamp = 0;
        std::uint32_t nameRva = 0;
        std::uint32_t address = 0;
        if (!view.Inside(descriptor, 20) || !view.U32(descriptor, lookup) || !view.U32(descriptor + 4, stamp) ||
            !view.U32(descriptor + 12, nameRva) || !view.U32(descriptor + 16, address)) {
            return Fail(image, PeDamage::Imports, "its import directory runs outside the image");
        }
        if (nameRva == 0 || address == 0) { // the loader's end of the list
            switch (FillsAddressTable(view, filled, addressTable)) {
            case AddressTable::Filled:
                break;
            case AddressTable::Stray:
                Flaw(image, "its import address table directory covers more than its imports");
                break;
            case AddressTable::Unbound:
                // Calls through those slots fail when they are made; an import
                // directory that binds nothing at all is refused below.
                Flaw(image, "its import directory leaves part of its import address table unfilled");
                break;
            }
            return true;
        }
        PeImportedLibrary library;
        if (!view.Text(nameRva, library.name) || library.name.empty()) {
            return Fail(image, PeDamage::Imports, "the name of an imported library lies outside the image");
        }
        const std::uint32_t thunks = lookup != 0 ? lookup : address;
        int mismatched = 0;
        for (std::size_t k = 0;; ++k) {
            if (k >= kMaxImportsPerLibrary) {
                return Fail(image, PeDamage::Imports, "an import table of the image has no end");
            }
            std::uint32_t thunk = 0;
            if (!view.U32(thunks + static_cast<std::uint32_t>(4 * k), thunk)) {
                return Fail(image, PeDamage::Imports, "an import table runs outside the image");
            }
            if (thunk == 0) {
                if (mismatched == 1) {
                    Flaw(image, "an import address table does not match its lookup table in one slot");
                }
                // Slots of the address table after the lookup table's end stay
                // unbound: calls that fail when they are made, and when the
                // lookup table is empty, every call the start-up makes.
                std::size_t unbound = 0;
                for (std::uint32_t rest = 1; lookup != 0 && stamp == 0 && unbound < kMaxImportsPerLibrary &&
                                             view.U32(address + static_cast<std::uint32_t>(4 * (k + unbound)), rest) &&
                                             rest != 0;) {
                    ++unbound;
                }
                if (unbound > 0 && k == 0) {
                    return Fail(image, PeDamage::Imports,
                                "an import lookup table is empty where its import address table is not: nothing is bound");
                }
                if (unbound > 0) {
                    Flaw(image, "an import lookup table ends before its import address table: the slots after it stay unbound");
                }
                filled.emplace_back(address, static_cast<std::uint32_t>(4 * (k + unbound + 1)));
                break;
            }
            std::uint32_t slot = 0;
            if (!view.U32(address + static_cast<std::uint32_t>(4 * k), slot)) {
                return Fail(image, PeDamage::Imports, "an import address table runs outside the image");
            }
            // Unbound, the address table holds what the lookup table holds: one
            // that does not is not where the library's code calls through.
            // The loader binds from the lookup table: one slot that differs is
            // overwritten; an address table that differs throughout lies
            // elsewhere than the code calls through.
            if (lookup != 0 && stamp == 0 && slot != thunk && ++mismatched > 1) {
                return Fail(image, PeDamage::Imports, "an import address table does not match its lookup table");
            }
            PeImportedFunction function;
            if ((thunk & kOrdinalFlag) != 0) {
                function.byOrdinal = true;
                function.ordinal = static_cast<std::uint16_t>(thunk);
            } else if (!view.U16(thunk, function.hint) || !view.Text(thunk + 2, function.name)) {
                return Fail(image, PeDamage::Imports, "the name of an imported function lies outside the image");
            }
            library.functions.push_back(std::move(function));
        }
        image.imports.push_back(std::move(library));
    }
}

bool ReadRelocations(const MappedView& view, DataDirectory directory, std::uint32_t imageBase, PeImage& image)
{
    if (!view.Inside(directory.rva, directory.size)) {
        return Fail(image, PeDamage::Tables, "its relocation table lies outside the image");
    }
    std::uint32_t at = 0;
    while (at < directory.size) {
        std::uint32_t page = 0;
        std::uint32_t blockSize = 0;
        if (directory.size - at < 8 || !view.U32(directory.rva + at, page) ||
            !view.U32(directory.rva + at + 4, blockSize) || blockSize < 8 || blockSize % 2 != 0 ||
            blockSize > directory.size - at || page % kPage != 0 || !view.Inside(page, 1)) {
            return Fail(image, PeDamage::Tables, "its relocation table is damaged");
        }
        for (std::uint32_t entry = 8; entry < blockSize; entry += 2) {
            std::uint16_t value = 0;
            view.U16(directory.rva + at + entry, value);
            const unsigned type = value >> 12;
            const std::uint32_t offset = value & 0x0FFFu;
            if (type == 0) {
                continue; // padding
            }
            std::uint32_t address = 0;
            if (type != 3 || !view.Inside(std::uint64_t{page} + offset, 4) || !view.U32(page + offset, address)) {
                return Fail(image, PeDamage::Tables, "its relocation table has an entry the x86 loader cannot apply");
            }
            // What a relocation adjusts is an address inside the image, as
            // linked for its ImageBase; one outside says the base is not the
            // one the library was linked for.
            if (address < imageBase || address - imageBase > image.sizeOfImage) {
                return Fail(image, PeDamage::Tables, "its ImageBase is not the base its code was linked for");
            }
        }
        at += blockSize;
    }
    return true;
}

// A virtual address of the image (as the file gives it, for its own base)
// as a relative one; false when it is not inside the image.
bool ToRva(const MappedView& view, std::uint32_t imageBase, std::uint32_t va, std::uint32_t length, std::uint32_t& rva)
{
    rva = va - imageBase;
    return va >= imageBase && view.Inside(rva, length);
}

bool ReadTls(const MappedView& view, DataDirectory directory, std::uint32_t imageBase, PeImage& image)
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t index = 0;
    std::uint32_t callbacks = 0;
    if (!view.Inside(directory.rva, 24) || !view.U32(directory.rva, start) || !view.U32(directory.rva + 4, end) ||
        !view.U32(directory.rva + 8, index) || !view.U32(directory.rva + 12, callbacks)) {
        return Fail(image, PeDamage::Tables, "its TLS directory lies outside the image");
    }
    std::uint32_t rva = 0;
    if ((start != 0 || end != 0) &&
        (end < start || !ToRva(view, imageBase, start, end - start, rva))) {
        return Fail(image, PeDamage::Tables, "the TLS data of its TLS directory lies outside the image");
    }
    if (!ToRva(view, imageBase, index, 4, rva) || view.SectionOf(rva) == nullptr ||
        (view.SectionOf(rva)->characteristics & kSectionWrite) == 0) {
        return Fail(image, PeDamage::Tables, "the TLS index of its TLS directory is not in writable data of the image");
    }
    if (callbacks == 0) {
        return true;
    }
    std::uint32_t list = 0;
    if (!ToRva(view, imageBase, callbacks, 4, list)) {
        return Fail(image, PeDamage::Tables, "the TLS callbacks of its TLS directory lie outside the image");
    }
    for (std::size_t i = 0; i < kMaxTlsCallbacks; ++i) {
        std::uint32_t callback = 0;
        if (!view.U32(list + static_cast<std::uint32_t>(4 * i), callback)) {
            break;
        }
        if (callback == 0) {
            return true;
        }
        std::uint32_t code = 0;
        if (!ToRva(view, imageBase, callback, 1, code) || !view.InCode(code)) {
            return Fail(image, PeDamage::StartUp, "a TLS callback of the image points outside its code");
        }
    }
    return Fail(image, PeDamage::Tables, "the TLS callback list of the image has no end");
}

bool ReadLoadConfig(const MappedView& view, DataDirectory directory, std::uint32_t imageBase, PeImage& image)
{
    std::uint32_t size = 0;
    // A load configuration that the loader cannot use it leaves unused.
    if (!view.Inside(directory.rva, 4) || !view.U32(directory.rva, size) || !view.Inside(directory.rva, size)) {
        Flaw(image, "its load configuration lies outside the image");
        return true;
    }
    std::uint32_t cookie = 0;
    std::uint32_t rva = 0;
    if (size >= 0x40 && view.U32(directory.rva + 0x3C, cookie) && cookie != 0 &&
        !ToRva(view, imageBase, cookie, 4, rva)) {
        Flaw(image, "the security cookie of its load configuration lies outside the image");
    }
    return true;
}

bool ReadLayout(const FileBytes& file, PeImage& image, std::size_t& optional, std::size_t& optionalSize)
{
    if (!file.Has(0, 64) || file[0] != 'M' || file[1] != 'Z') {
        return Fail(image, PeDamage::NotPe, "it does not begin with the MZ header of a Windows program or library");
    }
    const std::uint32_t pe = file.U32(60);
    if (!file.Has(pe, 24)) {
        return Fail(image, PeDamage::NotPe, "it is cut short before its PE header");
    }
    if (file.U16(pe) == kNeSignature) {
        image.sixteenBit = true;
        return Fail(image, PeDamage::NotPe, "it is a 16-bit library (an NE image of Windows 3.x), which a 32-bit program cannot load");
    }
    if (file.U32(pe) != 0x00004550) {
        return Fail(image, PeDamage::NotPe, "it has no PE header (an MS-DOS or 16-bit file)");
    }
    image.machine = file.U16(pe + 4);
    const std::uint16_t sectionCount = file.U16(pe + 6);
    optionalSize = file.U16(pe + 20);
    const std::uint16_t characteristics = file.U16(pe + 22);
    image.isDll = (characteristics & kFileDll) != 0;
    optional = pe + 24;
    const bool magicReadable = optionalSize >= 2 && file.Has(optional, 2);
    const std::uint16_t magic = magicReadable ? file.U16(optional) : 0;
    image.pe32Plus = magic == kMagicPe32Plus;
    if (image.machine != kMachineI386 || image.pe32Plus) {
        return Fail(image, PeDamage::WrongMachine, "it is built for another processor");
    }
    if (!magicReadable || !file.Has(optional, optionalSize)) {
        return Fail(image, PeDamage::Layout, "it is cut short inside its PE header");
    }
    if (magic != kMagicPe32) {
        return Fail(image, PeDamage::Layout, "its optional header is of no known kind");
    }
    if (optionalSize < kOptDirectories) {
        return Fail(image, PeDamage::Layout, "its optional header is too short");
    }
    if ((characteristics & kFileExecutableImage) == 0) {
        return Fail(image, PeDamage::Layout, "its header does not mark it as an executable image");
    }
    const std::uint32_t imageBase = file.U32(optional + kOptImageBase);
    const std::uint32_t sectionAlignment = file.U32(optional + kOptSectionAlignment);
    const std::uint32_t fileAlignment = file.U32(optional + kOptFileAlignment);
    image.sizeOfImage = file.U32(optional + kOptSizeOfImage);
    const std::uint32_t sizeOfHeaders = file.U32(optional + kOptSizeOfHeaders);
    if ((file.U16(optional + kOptDllCharacteristics) & kDllForceIntegrity) != 0) {
        return Fail(image, PeDamage::Signature, "its header demands a signature check that it cannot pass");
    }
    if (imageBase == 0 || imageBase % 0x10000 != 0) {
        return Fail(image, PeDamage::Layout, "its ImageBase is not a multiple of 64 KiB");
    }
    if (!PowerOfTwo(sectionAlignment) || !PowerOfTwo(fileAlignment) || sectionAlignment > kMaxAlignment ||
        fileAlignment > sectionAlignment ||
        (sectionAlignment >= kPage ? fileAlignment < 512 || fileAlignment > 0x10000 : fileAlignment != sectionAlignment)) {
        return Fail(image, PeDamage::Layout, "its section or file alignment is not one the loader accepts");
    }
    if (sectionCount == 0 || sectionCount > kMaxSections) {
        return Fail(image, PeDamage::Layout, "its number of sections is not one the loader accepts");
    }
    const std::size_t sectionTable = optional + optionalSize;
    const std::uint64_t sectionTableEnd = sectionTable + std::uint64_t{40} * sectionCount;
    if (!file.Has(sectionTable, sectionTableEnd - sectionTable)) {
        return Fail(image, PeDamage::Layout, "it is cut short inside its section table");
    }
    if (!file.Has(0, sizeOfHeaders)) {
        return Fail(image, PeDamage::Layout, "it is cut short inside its headers");
    }
    if (sizeOfHeaders < sectionTableEnd) {
        return Fail(image, PeDamage::Layout, "its SizeOfHeaders ends before its section table");
    }
    if (image.sizeOfImage == 0 || image.sizeOfImage > kMaxImageSize) {
        return Fail(image, PeDamage::Layout, "its SizeOfImage is not one the loader accepts");
    }
    std::uint64_t expected = AlignUp(sizeOfHeaders, sectionAlignment);
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = sectionTable + 40 * std::size_t{i};
        PeSection section;
        std::array<char, 9> name{};
        for (std::size_t k = 0; k < 8; ++k) {
            const auto c = static_cast<char>(file[at + k]);
            name[k] = c >= 0x20 && c < 0x7F ? c : (c == 0 ? '\0' : '?');
        }
        section.name = name.data();
        section.virtualSize = file.U32(at + 8);
        section.virtualAddress = file.U32(at + 12);
        section.rawSize = file.U32(at + 16);
        section.rawOffset = file.U32(at + 20);
        section.characteristics = file.U32(at + 36);
        if (section.virtualSize == 0) {
            section.virtualSize = section.rawSize;
        }
        if (section.virtualSize == 0) {
            return Fail(image, PeDamage::Layout, "a section of the image has no size");
        }
        // The loader reads a section's data from the 512-byte boundary at or
        // before the offset the header gives, and a section at offset 0 has
        // no data in the file.
        if (section.rawOffset > file.size()) {
            return Fail(image, PeDamage::Layout, "it is cut short: a section runs past the end of the file");
        }
        if (sectionAlignment >= kPage) {
            if (section.rawOffset % 512 != 0) {
                Flaw(image, "a section's raw data is not on the file alignment");
            }
            section.rawOffset &= ~std::uint32_t{511};
        }
        if (section.rawOffset == 0) {
            section.rawSize = 0;
        }
        if (section.virtualAddress != expected) {
            return Fail(image, PeDamage::Layout,
                        "its section addresses are not in order, aligned and without gaps or overlaps");
        }
        if (section.rawOffset % fileAlignment != 0 || section.rawSize % fileAlignment != 0) {
            Flaw(image, "a section's raw data is not on the file alignment");
        }
        if (section.rawSize > 0 && !file.Has(section.rawOffset, section.rawSize)) {
            return Fail(image, PeDamage::Layout, "it is cut short: a section runs past the end of the file");
        }
        if (section.rawSize > 0 && section.rawOffset < sizeOfHeaders) {
            Flaw(image, "a section's raw data overlaps the headers");
        }
        const bool code = (section.characteristics & (kSectionCode | kSectionExecute)) != 0;
        const bool initialized = (section.characteristics & kSectionInitializedData) != 0 &&
                                 (section.characteristics & kSectionUninitializedData) == 0;
        // The loader maps the raw data rounded up to the file alignment, and
        // no more than the section's size in memory.
        std::uint64_t mapped = std::min<std::uint64_t>(AlignUp(section.rawSize, fileAlignment),
                                                       AlignUp(section.virtualSize, sectionAlignment));
        mapped = std::min<std::uint64_t>(mapped, file.size() - std::min<std::uint64_t>(file.size(), section.rawOffset));
        // The loader fills what the file lacks with zeros: code or read-only
        // data that ends in zeros is not what the library was built with.
        if (code && mapped < section.virtualSize) {
            Flaw(image, "a code section is shorter in the file than in memory");
        }
        if (initialized && (section.characteristics & kSectionWrite) == 0 && mapped < section.virtualSize) {
            Flaw(image, "a section of read-only data is shorter in the file than in memory");
        }
        if (initialized && section.rawSize == 0) {
            Flaw(image, "a section of initialized data has no data in the file");
        }
        expected = AlignUp(std::uint64_t{section.virtualAddress} + section.virtualSize, sectionAlignment);
        if (expected > kMaxImageSize) {
            return Fail(image, PeDamage::Layout, "its sections reach beyond what the loader maps");
        }
        // Mapped, the section reaches to its alignment, and the file's bytes
        // fill it as far as they go: what lies after VirtualSize in the same
        // page is the file's, not zeros.
        section.virtualSize = static_cast<std::uint32_t>(AlignUp(section.virtualSize, sectionAlignment));
        section.rawSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(mapped, section.virtualSize));
        image.sections.push_back(std::move(section));
    }
    if (AlignUp(image.sizeOfImage, sectionAlignment) < expected) {
        return Fail(image, PeDamage::Layout, "its SizeOfImage ends before the end of its last section");
    }
    if (AlignUp(image.sizeOfImage, sectionAlignment) != expected) {
        Flaw(image, "its SizeOfImage does not match the end of its last section");
    }
    // Linkers lay the sections' raw data out one after another; data that
    // two sections share is not what either was built with.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> raw;
    for (const PeSection& section : image.sections) {
        if (section.rawSize > 0) {
            raw.emplace_back(section.rawOffset, std::uint64_t{section.rawOffset} + section.rawSize);
        }
    }
    std::sort(raw.begin(), raw.end());
    for (std::size_t i = 1; i < raw.size(); ++i) {
        if (raw[i].first < raw[i - 1].second) {
            Flaw(image, "two sections share raw data in the file");
        }
    }
    return true;
}

} // namespace

PeImage ReadPeImage(std::span<const std::uint8_t> data)
{
    PeImage image;
    const FileBytes file(data);
    std::size_t optional = 0;
    std::size_t optionalSize = 0;
    if (!ReadLayout(file, image, optional, optionalSize)) {
        return image;
    }
    const std::uint32_t imageBase = file.U32(optional + kOptImageBase);
    const std::uint32_t sizeOfHeaders = file.U32(optional + kOptSizeOfHeaders);
    const std::uint32_t entryPoint = file.U32(optional + kOptEntryPoint);
    const MappedView view(file, image.sections, sizeOfHeaders, image.sizeOfImage);
    std::array<DataDirectory, kDirCount> directories{};
    std::uint32_t directoryCount = file.U32(optional + kOptDirectoryCount);
    const std::size_t room = (optionalSize - kOptDirectories) / 8;
    if (directoryCount > room) {
        directoryCount = static_cast<std::uint32_t>(room);
    }
    for (std::size_t i = 0; i < kDirCount && i < directoryCount; ++i) {
        directories[i] = {file.U32(optional + kOptDirectories + 8 * i), file.U32(optional + kOptDirectories + 8 * i + 4)};
    }
    // A count that hides the import directory leaves the library's calls
    // into other libraries unresolved.
    if (directoryCount <= kDirImport && room > kDirImport && file.U32(optional + kOptDirectories + 8 * kDirImport) != 0) {
        Fail(image, PeDamage::Layout, "its count of data directories hides its import directory");
        return image;
    }
    image.resourceRva = directories[kDirResource].rva;

    if (entryPoint != 0 && !view.InCode(entryPoint)) {
        Fail(image, PeDamage::StartUp, "its entry point lies outside its code");
        return image;
    }
    if (directories[kDirClr].rva != 0 && view.Inside(directories[kDirClr].rva, 1)) {
        Fail(image, PeDamage::Layout, "it carries a .NET runtime header, which a native library does not");
        return image;
    }
    // The loader walks the import, TLS and load-configuration tables from
    // their start and the relocation blocks to the directory's end; a size
    // that runs past the image elsewhere, or a table that it does not read at
    // load, does not stop the load.
    for (const Directory which : {kDirExport, kDirImport, kDirResource, kDirBaseReloc, kDirTls, kDirLoadConfig,
                                  kDirIat, kDirDelayImport, kDirClr}) {
        DataDirectory& directory = directories[which];
        if (directory.rva == 0 || view.Inside(directory.rva, directory.size)) {
            continue;
        }
        const bool walkedFromStart = which == kDirImport || which == kDirTls || which == kDirLoadConfig;
        if (which == kDirBaseReloc || (walkedFromStart && !view.Inside(directory.rva, 1))) {
            Fail(image, PeDamage::Layout, "one of its data directories lies outside the image");
            return image;
        }
        if (which == kDirExport && !view.Inside(directory.rva, 1)) {
            image.exportDamage = "its export directory lies outside the image";
            directory = DataDirectory{};
            continue;
        }
        Flaw(image, "the size of one of its data directories runs past the image");
        if (which == kDirExport) {
            directory.size = image.sizeOfImage - directory.rva; // the forwarder range ends with the image
        } else if (!walkedFromStart) {
            directory = DataDirectory{};
        }
    }
    if (directories[kDirBoundImport].rva != 0 && !file.Has(directories[kDirBoundImport].rva, directories[kDirBoundImport].size)) {
        Flaw(image, "its bound-import directory lies outside the file"); // the loader then binds as if unbound
    }
    if (directories[kDirExport].rva != 0) {
        ReadExports(view, directories[kDirExport], image);
    }
    if (directories[kDirImport].rva == 0 && directories[kDirIat].rva != 0 && directories[kDirIat].size != 0) {
        Fail(image, PeDamage::Imports, "it has an import address table but no import directory to fill it");
        return image;
    }
    if (directories[kDirImport].rva != 0 && !ReadImports(view, directories[kDirImport], directories[kDirIat], image)) {
        return image;
    }
    if (directories[kDirImport].rva != 0 && image.imports.empty() && directories[kDirIat].rva != 0 &&
        directories[kDirIat].size != 0) {
        Fail(image, PeDamage::Imports, "its import directory reads as empty, but it has an import address table to fill");
        return image;
    }
    if (directories[kDirBaseReloc].rva != 0 && directories[kDirBaseReloc].size != 0 &&
        !ReadRelocations(view, directories[kDirBaseReloc], imageBase, image)) {
        return image;
    }
    if (directories[kDirTls].rva != 0 && !ReadTls(view, directories[kDirTls], imageBase, image)) {
        return image;
    }
    if (directories[kDirLoadConfig].rva != 0 && !ReadLoadConfig(view, directories[kDirLoadConfig], imageBase, image)) {
        return image;
    }
    return image;
}

namespace {

ExportLookup ByIndex(const PeImage& image, std::uint32_t index)
{
    ExportLookup lookup;
    const PeExports& exports = image.exports;
    if (index >= exports.functions.size() || exports.functions[index] == 0) {
        return lookup;
    }
    lookup.index = index;
    if (!exports.forwarders[index].empty()) {
        lookup.found = ExportFound::Forwarder;
        lookup.forwarder = exports.forwarders[index];
    } else {
        lookup.found = ExportFound::Function;
    }
    return lookup;
}

} // namespace

ExportLookup FindExportByName(const PeImage& image, const std::string& name, int hint)
{
    const PeExports& exports = image.exports;
    const std::size_t count = exports.names.size();
    if (hint >= 0 && static_cast<std::size_t>(hint) < count && exports.names[static_cast<std::size_t>(hint)] == name) {
        return ByIndex(image, exports.nameIndex[static_cast<std::size_t>(hint)]);
    }
    // The loader's binary search: a name table out of order hides names from it.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(count) - 1;
    while (low <= high) {
        const std::ptrdiff_t middle = low + (high - low) / 2;
        const int order = exports.names[static_cast<std::size_t>(middle)].compare(name);
        if (order == 0) {
            return ByIndex(image, exports.nameIndex[static_cast<std::size_t>(middle)]);
        }
        if (order > 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return {};
}

ExportLookup FindExportByOrdinal(const PeImage& image, std::uint32_t ordinal)
{
    return ByIndex(image, ordinal - image.exports.base);
}

std::string ImageMachineName(std::uint16_t machine, bool pe32Plus)
{
    switch (machine) {
    case kMachineI386:
        return pe32Plus ? "x86 with a 64-bit header" : "x86 (32-bit)";
    case 0x8664:
        return "x64 (64-bit)";
    case 0xAA64:
        return "ARM64 (64-bit)";
    case 0x01C4:
        return "ARM (32-bit)";
    case 0x0200:
        return "Itanium (64-bit)";
    default: {
        std::array<char, 48> text{};
        std::snprintf(text.data(), text.size(), "machine 0x%04X (%s)", static_cast<unsigned>(machine),
                      pe32Plus ? "64-bit" : "32-bit");
        return text.data();
    }
    }
}
