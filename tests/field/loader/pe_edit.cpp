#include "tests/field/loader/pe_edit.h"

#include <windows.h>

#include <fstream>
#include <iterator>

PeEdit PeEdit::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return PeEdit(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

bool PeEdit::Save(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    return static_cast<bool>(out);
}

std::uint16_t PeEdit::U16(std::size_t at) const
{
    return at + 2 <= bytes_.size() ? static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8) : 0;
}

std::uint32_t PeEdit::U32(std::size_t at) const
{
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
}

void PeEdit::Put16(std::size_t at, std::uint16_t value)
{
    if (at + 2 <= bytes_.size()) {
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

void PeEdit::Put32(std::size_t at, std::uint32_t value)
{
    Put16(at, static_cast<std::uint16_t>(value));
    Put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::size_t PeEdit::Offset(std::uint32_t rva) const
{
    for (std::size_t i = 0; i < SectionCount(); ++i) {
        const std::size_t section = Section(i);
        const std::uint32_t address = U32(section + 12);
        const std::uint32_t rawSize = U32(section + 16);
        if (rva >= address && rva - address < rawSize) {
            return U32(section + 20) + (rva - address);
        }
    }
    return kNone;
}

std::string PeEdit::Text(std::size_t at) const
{
    std::string text;
    for (; at < bytes_.size() && bytes_[at] != 0; ++at) {
        text.push_back(static_cast<char>(bytes_[at]));
    }
    return text;
}

std::size_t PeEdit::ImportDescriptor(const std::string& dll) const
{
    const std::size_t first = Offset(U32(Directory(1)));
    for (std::size_t at = first; first != kNone && U32(at + 12) != 0; at += 20) {
        const std::size_t name = Offset(U32(at + 12));
        if (name != kNone && lstrcmpiA(Text(name).c_str(), dll.c_str()) == 0) {
            return at;
        }
    }
    return kNone;
}

std::size_t PeEdit::ImportedLibraryName(const std::string& dll) const
{
    const std::size_t descriptor = ImportDescriptor(dll);
    return descriptor == kNone ? kNone : Offset(U32(descriptor + 12));
}

std::size_t PeEdit::ImportedFunctionName(const std::string& dll, const std::string& function) const
{
    const std::size_t descriptor = ImportDescriptor(dll);
    if (descriptor == kNone) {
        return kNone;
    }
    for (std::size_t thunk = Offset(U32(descriptor)); thunk != kNone && U32(thunk) != 0; thunk += 4) {
        const std::uint32_t entry = U32(thunk);
        const std::size_t name = (entry & 0x80000000u) != 0 ? kNone : Offset(entry);
        if (name != kNone && Text(name + 2) == function) {
            return name + 2;
        }
    }
    return kNone;
}

void PeEdit::Rename(std::size_t at, const std::string& text)
{
    for (std::size_t i = 0; i < text.size() && at + i < bytes_.size(); ++i) {
        bytes_[at + i] = static_cast<std::uint8_t>(text[i]);
    }
}
