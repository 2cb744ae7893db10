// What a DLL file says about itself, read from the file alone: the version
// resources of KOVRANE.dll, the programs and the stand-ins, the driver's
// export ordinals, and damaged files of every kind, which never crash the
// reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "field/loader/pe_file.h"
#include "harness/build_folders.h"

namespace {

void WriteFile(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The version resources: KOVRANE.dll and every program carry the project's
// version; the stand-ins carry their mark, the driver does not.
TEST(VersionResources, EveryFileCarriesTheVersionAndTheStandInsTheirMark)
{
    struct File {
        std::string path;
        bool standIn;
    };
    const std::vector<File> files{
        {ProgramDirectory() + "\\KOVRANE.dll", false},       {ProgramDirectory() + "\\kovrane-host.exe", false},
        {ProgramDirectory() + "\\kovrane-trace.exe", false}, {StandInDirectory() + "\\kovrane-node.exe", false},
        {StandInDirectory() + "\\kovrane-buslog.exe", false},    {StandInDirectory() + "\\vcinpl.dll", true},
        {StandInDirectory() + "\\Xat11reg.dll", true},           {StandInDirectory() + "\\VCI11UN6.DLL", true},
        {StandInDirectory() + "\\variants\\vcinpl-no-vciInitialize\\vcinpl.dll", true},
    };
    for (const File& file : files) {
        const PeFile pe = ReadPeFile(file.path);
        EXPECT_EQ(pe.status, PeStatus::Read) << file.path;
        EXPECT_TRUE(pe.hasVersion) << file.path;
        EXPECT_EQ(VersionText(pe), "1.0.0.0") << file.path;
        EXPECT_FALSE(pe.description.empty()) << file.path;
        EXPECT_EQ(pe.standIn, file.standIn) << file.path;
        EXPECT_EQ(pe.machine, kMachineI386) << file.path;
    }
    const PeFile driver = ReadPeFile(ProgramDirectory() + "\\KOVRANE.dll");
    const char* names[] = {"CANClose", "CANOpen", "CANReceive", "CANSend", "CANSetReceiveMask"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ExportOrdinal(driver, names[i]), i + 1) << names[i];
    }
}

// Damaged files of every kind: cut short at many lengths, or with bytes
// changed anywhere. Reading them never crashes, and every one that is not a
// whole image says what is wrong with it.
TEST(PeFileReading, SurvivesEveryCutAndChangedByte)
{
    const std::vector<char> whole = ReadFile(StandInDirectory() + "\\vcinpl.dll");
    ASSERT_GT(whole.size(), 4096u);
    const std::string path = ProgramDirectory() + "\\damaged-" + std::to_string(GetCurrentProcessId()) + ".dll";
    for (std::size_t length = 0; length < whole.size(); length += 97) {
        WriteFile(path, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        const PeFile file = ReadPeFile(path);
        EXPECT_NE(file.status, PeStatus::Read) << length;
        EXPECT_FALSE(file.damage.empty()) << length;
    }
    std::uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<char> changed = whole;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Most changes hit the headers, where a reader goes astray.
            const std::size_t span = (seed >> 8) % 4 == 0 ? changed.size() : 1024;
            changed[(seed >> 12) % span] = static_cast<char>(seed >> 24);
        }
        WriteFile(path, changed);
        const PeFile file = ReadPeFile(path);
        EXPECT_TRUE(file.status == PeStatus::Read || !file.damage.empty()) << round;
    }
    DeleteFileA(path.c_str());
}

} // namespace
