// A DLL file read as it stands: its machine type, its exports and ordinals, its
// version resource.
#include "field/loader/pe_file.h"

#include "field/loader/file_paths.h"
#include "field/loader/pe_image.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kMaxFileSize = 64u << 20;


// The stand-ins' mark: a value of their version resource.
constexpr char kStandInValue[] = "KovraneStandIn";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A bounded view of the file's bytes.
class Bytes {
public:
    explicit Bytes(const std::vector<std::uint8_t>& data) : data_(data) {}

    bool Has(std::size_t offset, std::size_t length) const
    {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8); }
    std::uint32_t U32(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(data_[offset]) | static_cast<std::uint32_t>(data_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(data_[offset + 2]) << 16 | static_cast<std::uint32_t>(data_[offset + 3]) << 24;
    }
    // A NUL-terminated text at offset; false when it runs past the end.
    bool Text(std::size_t offset, std::string& text) const
    {
        text.clear();
        for (std::size_t i = offset; i < data_.size(); ++i) {
            if (data_[i] == 0) {
                return true;
            }
            if (text.size() >= 512) {
                return false;
            }
            text.push_back(static_cast<char>(data_[i]));
        }
        return false;
    }

private:
    const std::vector<std::uint8_t>& data_;
};

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

// The file offset of a relative virtual address; false when no section holds it.
bool RvaToOffset(const std::vector<Section>& sections, std::uint32_t rva, std::size_t& offset)
{
    for (const Section& section : sections) {
        const std::uint32_t extent = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
        if (rva >= section.virtualAddress && rva - section.virtualAddress < extent) {
            const std::uint32_t within = rva - section.virtualAddress;
            if (within >= section.rawSize) {
                return false;
            }
            offset = static_cast<std::size_t>(section.rawOffset) + within;
            return true;
        }
    }
    return false;
}

// The version resource, walked from the file's bytes with every offset
// checked: the system's version functions are not trusted with a damaged
// file. Resource tree: type RT_VERSION, then the first name, then the first
// language, whose data is a VS_VERSIONINFO block.
constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kResourceSubdirectory = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr int kVersionBlockDepth = 3; // VS_VERSIONINFO > StringFileInfo > StringTable > String

// The offset, within the resource section, of the first entry of a resource
// directory whose id matches (any id when wanted is 0).
bool ResourceEntry(const Bytes& bytes, std::size_t root, std::size_t directory, std::uint32_t wanted,
                   std::uint32_t& target)
{
    if (!bytes.Has(root + directory, 16)) {
        return false;
    }
    const std::size_t count = std::size_t{bytes.U16(root + directory + 12)} + bytes.U16(root + directory + 14);
    for (std::size_t i = 0; i < count && i < 4096; ++i) {
        const std::size_t entry = root + directory + 16 + 8 * i;
        if (!bytes.Has(entry, 8)) {
            return false;
        }
        if (wanted == 0 || bytes.U32(entry) == wanted) {
            target = bytes.U32(entry + 4);
            return true;
        }
    }
    return false;
}

// A UTF-16 text of the block as 8-bit text (the keys and values here are ASCII).
bool WideText(const Bytes& bytes, std::size_t offset, std::size_t end, std::string& text, std::size_t& after)
{
    text.clear();
    for (std::size_t at = offset; at + 2 <= end && bytes.Has(at, 2); at += 2) {
        const std::uint16_t c = bytes.U16(at);
        if (c == 0) {
            after = at + 2;
            return true;
        }
        if (text.size() >= 256) {
            return false;
        }
        text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return false;
}

std::size_t Align4(std::size_t base, std::size_t offset)
{
    return base + ((offset - base + 3) & ~std::size_t{3});
}

// One block of the version data and its children: the fixed file info at the
// top, "String" values below StringFileInfo.
void ReadVersionBlock(const Bytes& bytes, std::size_t base, std::size_t offset, std::size_t end, int depth,
                      bool inStrings, PeFile& file)
{
    if (depth > kVersionBlockDepth || !bytes.Has(offset, 6)) {
        return;
    }
    const std::size_t length = bytes.U16(offset);
    const std::size_t valueLength = bytes.U16(offset + 2);
    const bool textValue = bytes.U16(offset + 4) == 1;
    if (length < 6 || offset + length > end) {
        return;
    }
    const std::size_t blockEnd = offset + length;
    std::string key;
    std::size_t afterKey = 0;
    if (!WideText(bytes, offset + 6, blockEnd, key, afterKey)) {
        return;
    }
    const std::size_t value = Align4(base, afterKey);
    const std::size_t valueBytes = textValue ? 2 * valueLength : valueLength;
    if (value > blockEnd || valueBytes > blockEnd - value) {
        return;
    }
    if (depth == 0 && valueBytes >= 52 && bytes.U32(value) == kFixedFileInfoSignature) {
        file.hasVersion = true;
        file.version[0] = static_cast<std::uint16_t>(bytes.U32(value + 8) >> 16);
        file.version[1] = static_cast<std::uint16_t>(bytes.U32(value + 8));
        file.version[2] = static_cast<std::uint16_t>(bytes.U32(value + 12) >> 16);
        file.version[3] = static_cast<std::uint16_t>(bytes.U32(value + 12));
    }
    if (inStrings && depth == 3 && textValue) {
        std::string text;
        std::size_t ignored = 0;
        if (valueBytes > 0 && WideText(bytes, value, value + valueBytes, text, ignored)) {
            if (key == "FileDescription") {
                file.description = text;
            } else if (key == kStandInValue) {
                file.standIn = true;
                file.standInOf = text;
            }
        }
        return;
    }
    const bool strings = inStrings || (depth == 1 && key == "StringFileInfo");
    std::size_t child = Align4(base, value + valueBytes);
    while (child + 6 <= blockEnd) {
        const std::size_t childLength = bytes.U16(child);
        if (childLength < 6) {
            return;
        }
        ReadVersionBlock(bytes, base, child, blockEnd, depth + 1, strings, file);
        child = Align4(base, child + childLength);
    }
}

void ReadVersion(const Bytes& bytes, const std::vector<Section>& sections, std::uint32_t resourceRva, PeFile& file)
{
    std::size_t root = 0;
    if (resourceRva == 0 || !RvaToOffset(sections, resourceRva, root)) {
        return;
    }
    std::uint32_t names = 0;
    std::uint32_t languages = 0;
    std::uint32_t data = 0;
    if (!ResourceEntry(bytes, root, 0, kResourceTypeVersion, names) || (names & kResourceSubdirectory) == 0 ||
        !ResourceEntry(bytes, root, names & ~kResourceSubdirectory, 0, languages) ||
        (languages & kResourceSubdirectory) == 0 ||
        !ResourceEntry(bytes, root, languages & ~kResourceSubdirectory, 0, data) ||
        (data & kResourceSubdirectory) != 0 || !bytes.Has(root + data, 8)) {
        return;
    }
    std::size_t block = 0;
    const std::uint32_t size = bytes.U32(root + data + 4);
    if (!RvaToOffset(sections, bytes.U32(root + data), block) || !bytes.Has(block, size)) {
        return;
    }
    ReadVersionBlock(bytes, block, block, block + size, 0, false, file);
}

// The image as the loader reads it; the exports kept are those that
// GetProcAddress finds by name, with their ordinals from Base.
void ReadHeaders(const std::vector<std::uint8_t>& data, PeFile& file)
{
    const PeImage image = ReadPeImage(data);
    file.machine = image.machine;
    file.pe32Plus = image.pe32Plus;
    file.isDll = image.isDll;
    switch (image.damage) {
    case PeDamage::NotPe:
        file.status = PeStatus::NotPe;
        file.damage = image.what;
        return;
    case PeDamage::WrongMachine:
        file.status = PeStatus::Read; // the machine tells
        return;
    case PeDamage::None:
        break;
    default:
        file.status = PeStatus::Damaged;
        file.damage = image.what;
        return;
    }
    if (!image.exportDamage.empty()) {
        file.status = PeStatus::Damaged;
        file.damage = image.exportDamage;
        return;
    }
    file.status = PeStatus::Read;
    if (!image.flaws.empty()) {
        file.damage = image.flaws.front(); // the loader maps it anyway
    }
    for (const std::string& name : image.exports.names) {
        const ExportLookup lookup = FindExportByName(image, name);
        if (lookup.found != ExportFound::Missing) {
            file.exports.push_back({name, image.exports.base + lookup.index});
        }
    }
    std::vector<Section> sections;
    for (const PeSection& section : image.sections) {
        sections.push_back({section.virtualAddress, section.virtualSize, section.rawOffset, section.rawSize});
    }
    const Bytes bytes(data);
    ReadVersion(bytes, sections, image.resourceRva, file);
}

// A copy of the package's own stand-in of that name, damaged or whole: where
// both have bytes, they differ in a few places at most (a bit flip, a field
// overwritten), and the copy is no longer (it may be cut short). The mark in
// the version resource may be among what the damage took.
constexpr std::size_t kMostDifferingBytes = 64;
constexpr std::size_t kLeastSharedBytes = 64;

bool CopyOfPackageStandIn(const std::vector<std::uint8_t>& data, const std::string& path, PeFile& file)
{
    const std::string package = FolderOf(ProgramFolder());
    if (package.empty()) {
        return false;
    }
    const std::string name = FileNameOf(path);
    const std::string original = JoinPath(JoinPath(package, "sim"), name);
    if (lstrcmpiA(FullPath(original).c_str(), FullPath(path).c_str()) == 0) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(original.c_str(), "rb"));
    if (stream == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> own(data.size() + 1);
    const std::size_t got = std::fread(own.data(), 1, own.size(), stream.get());
    if (got < data.size() || data.size() < kLeastSharedBytes) {
        return false; // the copy is longer than the stand-in, or too short to tell
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < data.size() && differing <= kMostDifferingBytes; ++i) {
        differing += data[i] != own[i] ? 1 : 0;
    }
    if (differing > kMostDifferingBytes) {
        return false;
    }
    const PeFile whole = ReadPeFile(original);
    if (!whole.standIn) {
        return false;
    }
    file.standIn = true;
    file.standInOf = whole.standInOf;
    return true;
}

} // namespace

PeFile ReadPeFile(const std::string& path)
{
    PeFile file;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return file;
    }
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    if (stream == nullptr || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.status = PeStatus::Unreadable;
        file.damage = "it cannot be opened for reading";
        return file;
    }
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 65536> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stream.get())) > 0) {
        if (data.size() + got > kMaxFileSize) {
            file.status = PeStatus::Unreadable;
            file.damage = "it is larger than 64 MiB";
            return file;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (std::ferror(stream.get())) {
        file.status = PeStatus::Unreadable;
        file.damage = "it cannot be read";
        return file;
    }
    ReadHeaders(data, file);
    if (!file.standIn) {
        CopyOfPackageStandIn(data, path, file);
    }
    return file;
}

std::string MachineName(std::uint16_t machine, bool pe32Plus)
{
    return ImageMachineName(machine, pe32Plus);
}

std::string VersionText(const PeFile& file)
{
    if (!file.hasVersion) {
        return "none";
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", file.version[0], file.version[1], file.version[2],
                  file.version[3]);
    return text.data();
}

std::uint32_t ExportOrdinal(const PeFile& file, const std::string& name)
{
    for (const PeExport& entry : file.exports) {
        if (entry.name == name) {
            return entry.ordinal;
        }
    }
    return 0;
}

bool HasExport(const PeFile& file, const std::string& name)
{
    for (const PeExport& entry : file.exports) {
        if (entry.name == name) {
            return true;
        }
    }
    return false;
}
