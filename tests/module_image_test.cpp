// The built KOVRANE.dll as a host sees it: module name, five plain exports with
// ordinals 1 to 5, and imports from Windows system DLLs only.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace {

// Views a loaded module's PE headers in place: ImageOf finds them from the module handle, and the
// tests follow the data directories from there through At. An address in the headers is relative
// to the image base, so At only has to add the base. This holds for an image mapped by the loader,
// not for raw file bytes, and the pointers last only while the module stays loaded.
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
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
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
    // This name is stored inside the export directory, so renaming the file on disk would not
    // change it.
    EXPECT_STREQ(image.At<char>(exports->Name), "KOVRANE.dll");
}

TEST_F(ModuleImageTest, ExportsTheFivePlainNamesWithOrdinalsOneToFive)
{
    const Image image = ImageOf(driver);
    const auto* exports = image.At<IMAGE_EXPORT_DIRECTORY>(image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    ASSERT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 5u);
    ASSERT_EQ(exports->NumberOfNames, 5u);
    const auto* names = image.At<DWORD>(exports->AddressOfNames);
    const auto* ordinals = image.At<WORD>(exports->AddressOfNameOrdinals);

    const std::vector<std::string> expected{"CANClose", "CANOpen", "CANReceive", "CANSend", "CANSetReceiveMask"};
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const std::string name = image.At<char>(names[i]);
        // The name ordinal table holds zero-based indexes without the base: with Base 1, index 0
        // is ordinal 1, which must be CANClose.
        const DWORD ordinal = ordinals[i] + exports->Base;
        ASSERT_LT(ordinal - 1, expected.size());
        EXPECT_EQ(name, expected[ordinal - 1]) << "ordinal " << ordinal;
        EXPECT_EQ(reinterpret_cast<FARPROC>(GetProcAddress(driver, MAKEINTRESOURCEA(ordinal))),
                  GetProcAddress(driver, name.c_str()));
    }
}

TEST_F(ModuleImageTest, ImportsOnlyWindowsSystemLibraries)
{
    const std::set<std::string> system{"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"};
    const Image image = ImageOf(driver);
    const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    // With a zero address the loop below would read the DOS header as import descriptors.
    ASSERT_NE(dir.VirtualAddress, 0u);
    // A descriptor with a zero Name ends the import table, which carries no count.
    for (const auto* desc = image.At<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); desc->Name != 0; ++desc) {
        const std::string name = Lower(image.At<char>(desc->Name));
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    }
    // Delay-loaded DLLs are listed in a directory of their own, which the loop above does not see.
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
