// Byte edits of a copy of a library, for the fixtures of the image check and
// the mutation run: the offsets of its headers and tables, found the plain
// way from a well-formed file, and writes at those offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PeEdit {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    explicit PeEdit(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    static PeEdit Load(const std::string& path);
    bool Save(const std::string& path) const;

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    std::uint16_t U16(std::size_t at) const;
    std::uint32_t U32(std::size_t at) const;
    void Put16(std::size_t at, std::uint16_t value);
    void Put32(std::size_t at, std::uint32_t value);

    std::size_t PeHeader() const { return U32(0x3C); }
    std::size_t Machine() const { return PeHeader() + 4; }
    std::size_t Characteristics() const { return PeHeader() + 22; }
    std::size_t Optional() const { return PeHeader() + 24; }
    std::size_t SectionTable() const { return Optional() + U16(PeHeader() + 20); }
    std::uint16_t SectionCount() const { return U16(PeHeader() + 6); }
    std::size_t Section(std::size_t index) const { return SectionTable() + 40 * index; }
    // The offset of the RVA of data directory index (its size follows).
    std::size_t Directory(std::size_t index) const { return Optional() + 96 + 8 * index; }

    // The file offset of a relative virtual address; kNone outside the raw data.
    std::size_t Offset(std::uint32_t rva) const;
    std::size_t ExportDirectory() const { return Offset(U32(Directory(0))); }
    // The import descriptor whose library name is dll (any case); kNone when none.
    std::size_t ImportDescriptor(const std::string& dll) const;
    // The name text of dll in the import directory.
    std::size_t ImportedLibraryName(const std::string& dll) const;
    // The name text of a function imported from dll.
    std::size_t ImportedFunctionName(const std::string& dll, const std::string& function) const;
    // Overwrites the NUL-terminated text at offset with one of the same length.
    void Rename(std::size_t at, const std::string& text);
    std::string Text(std::size_t at) const;

private:
    std::vector<std::uint8_t> bytes_;
};
