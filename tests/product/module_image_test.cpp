// The built KOVRANE.dll as a host sees it: module name, the plain exports of
// the export contract on their ordinals, and imports from Windows system DLLs
// only; and the module definition that it is linked with, against the same
// contract.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <iomanip>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/export_contract.h"
#include "tests/support/driver_fixture.h"

namespace {

struct Image {
    const std::uint8_t* base;
    const IMAGE_NT_HEADERS* nt;

    template <typename T>
    const T* At(DWORD rva) const
    {
        return reinterpret_cast<const T*>(base + rva);
    }
    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt->OptionalHeader.DataDirectory[index]; }
};

Image ImageOf(HMODULE module)
{
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return {base, reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew)};
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

using ModuleImageTest = DriverTest;

TEST_F(ModuleImageTest, IsA32BitDllNamedKovrane)
{
    const Image image = ImageOf(driver);
    EXPECT_EQ(image.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(image.nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    const auto* exports = image.At<IMAGE_EXPORT_DIRECTORY>(image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    EXPECT_STREQ(image.At<char>(exports->Name), "KOVRANE.dll");
}

TEST_F(ModuleImageTest, ExportsThePlainNamesOfTheContractOnTheirOrdinals)
{
    const Image image = ImageOf(driver);
    const auto* exports = image.At<IMAGE_EXPORT_DIRECTORY>(image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    ASSERT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, kDriverExports.size());
    ASSERT_EQ(exports->NumberOfNames, kDriverExports.size());
    const auto* names = image.At<DWORD>(exports->AddressOfNames);
    const auto* ordinals = image.At<WORD>(exports->AddressOfNameOrdinals);

    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const std::string name = image.At<char>(names[i]);
        const DWORD ordinal = ordinals[i] + exports->Base;
        ASSERT_LT(ordinal - 1, kDriverExports.size());
        EXPECT_EQ(name, kDriverExports[ordinal - 1].name) << "ordinal " << ordinal;
        EXPECT_EQ(reinterpret_cast<FARPROC>(GetProcAddress(driver, MAKEINTRESOURCEA(ordinal))),
                  GetProcAddress(driver, name.c_str()));
    }
}

// The module definition, read as the linker reads it: a LIBRARY line, then
// "NAME @ORDINAL" lines under EXPORTS (comments start with ';').
struct DefinedExport {
    std::string name;
    unsigned ordinal;
    bool operator==(const DefinedExport&) const = default;
};

void PrintTo(const DefinedExport& entry, std::ostream* out) { *out << entry.name << " @" << entry.ordinal; }

struct ModuleDefinition {
    std::string library;
    std::vector<DefinedExport> exports;
};

ModuleDefinition ParseModuleDefinition(std::istream& in)
{
    ModuleDefinition definition;
    bool inExports = false;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        if (first == "LIBRARY") {
            words >> std::quoted(definition.library);
            inExports = false;
        } else if (first == "EXPORTS") {
            inExports = true;
        } else if (inExports) {
            std::string ordinal;
            words >> ordinal;
            const bool numbered = ordinal.size() > 1 && ordinal[0] == '@';
            definition.exports.push_back({first, numbered ? static_cast<unsigned>(std::stoul(ordinal.substr(1))) : 0u});
        }
    }
    return definition;
}

TEST(ModuleDefinition, ListsTheContractsNamesAndOrdinals)
{
    // The path of kovrane.def in the source tree, as the test command gives it.
    const char* path = std::getenv("KOVRANE_MODULE_DEFINITION");
    ASSERT_NE(path, nullptr) << "KOVRANE_MODULE_DEFINITION is not set";
    std::ifstream file(path);
    ASSERT_TRUE(file) << "cannot read " << path;
    const ModuleDefinition definition = ParseModuleDefinition(file);

    std::vector<DefinedExport> expected;
    for (const ExportEntry& entry : kDriverExports) {
        expected.push_back({std::string(entry.name), entry.ordinal});
    }
    EXPECT_EQ(definition.library, "KOVRANE.dll");
    EXPECT_THAT(definition.exports, ::testing::ElementsAreArray(expected));
}

TEST_F(ModuleImageTest, ImportsOnlyWindowsSystemLibraries)
{
    const std::set<std::string> system{"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"};
    const Image image = ImageOf(driver);
    const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    for (const auto* desc = image.At<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); desc->Name != 0; ++desc) {
        const std::string name = Lower(image.At<char>(desc->Name));
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    }
    EXPECT_EQ(image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress, 0u);
}

TEST_F(ModuleImageTest, LoadingItLoadsAndCallsNothing)
{
    // The fixture has just loaded the driver.
    for (int lib = 0; lib < SIM_LIB_COUNT; ++lib) {
        EXPECT_EQ(simhub_library_load_count(lib), 0) << "library " << lib;
    }
    EXPECT_EQ(simhub_call_count(), 0u);
}

} // namespace
