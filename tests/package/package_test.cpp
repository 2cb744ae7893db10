// The package as it is installed: every DLL and program in it carries a
// version resource of this release that names the file, every shipped
// program is in it, and every program answers --version. The folder comes
// from the test command, the list of shipped programs from the build's rules.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// What the version resource of a file says; present is false without one.
struct VersionResource {
    bool present = false;
    std::string fileVersion;
    std::string productName;
    std::string originalFilename;
};

std::string StringValue(const std::vector<char>& block, const char* name)
{
    char* text = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0) {
        return "";
    }
    return std::string(text, strnlen(text, length));
}

// Read by Windows itself, not by the doctor's reader of PE files.
VersionResource ReadVersionResource(const std::string& path)
{
    VersionResource resource;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        return resource;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    resource.present = VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
                       length >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == VS_FFI_SIGNATURE;
    resource.fileVersion = StringValue(block, "FileVersion");
    resource.productName = StringValue(block, "ProductName");
    resource.originalFilename = StringValue(block, "OriginalFilename");
    return resource;
}

// The files of the package that must carry one: every .exe and .dll.
std::vector<std::filesystem::path> PackageBinaries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string extension = Lower(entry.path().extension().string());
        if (entry.is_regular_file() && (extension == ".exe" || extension == ".dll")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What is wrong with a file's version resource; empty when nothing is.
std::string VersionProblem(const std::filesystem::path& file)
{
    const VersionResource resource = ReadVersionResource(file.string());
    if (!resource.present) {
        return "no version resource";
    }
    if (resource.fileVersion != KOVRANE_VERSION ".0" || resource.productName != "KOVRANE") {
        return "version '" + resource.fileVersion + "' of '" + resource.productName + "'";
    }
    if (Lower(resource.originalFilename) != Lower(file.filename().string())) {
        return "the resource names '" + resource.originalFilename + "'";
    }
    return "";
}

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = Environment("KOVRANE_PACKAGE_DIR");
        ASSERT_FALSE(folder_.empty()) << "KOVRANE_PACKAGE_DIR is not set";
        ASSERT_TRUE(std::filesystem::is_directory(folder_)) << folder_ << " is no folder";
        files_ = PackageBinaries(folder_);
        ASSERT_FALSE(files_.empty()) << folder_;
    }

    std::filesystem::path folder_;
    std::vector<std::filesystem::path> files_;
};

TEST_F(InstalledPackage, EveryDllAndProgramCarriesAVersionResource)
{
    for (const std::filesystem::path& file : files_) {
        EXPECT_THAT(VersionProblem(file), IsEmpty()) << file.string();
    }
}

TEST_F(InstalledPackage, HoldsTheDriverTheStandInsAndEveryShippedProgram)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& file : files_) {
        names.push_back(Lower(std::filesystem::relative(file, folder_).generic_string()));
    }
    std::vector<std::string> expected{"bin/kovrane.dll", "sim/simhub.dll", "sim/vcinpl.dll", "sim/xat11reg.dll",
                                      "sim/vci11un6.dll"};
    const std::string shipped = KOVRANE_SHIPPED_PROGRAMS; // "bin/NAME,sim/NAME,...", from the build's rules
    ASSERT_FALSE(shipped.empty());
    for (std::size_t start = 0; start <= shipped.size();) {
        const std::size_t comma = std::min(shipped.find(',', start), shipped.size());
        expected.push_back(Lower(shipped.substr(start, comma - start)) + ".exe");
        start = comma + 1;
    }
    for (const std::string& name : expected) {
        EXPECT_THAT(names, ::testing::Contains(name));
    }
}

TEST_F(InstalledPackage, EveryProgramAnswersVersion)
{
    for (const std::filesystem::path& file : files_) {
        if (Lower(file.extension().string()) != ".exe") {
            continue;
        }
        const ProgramResult result = RunProgram(CommandLine(file.string(), "--version"));
        ASSERT_TRUE(result.started) << file.string();
        EXPECT_FALSE(result.timedOut) << file.string();
        EXPECT_EQ(result.exitCode, 0u) << file.string() << ": " << result.output;
        EXPECT_THAT(result.output, HasSubstr(file.stem().string() + " " KOVRANE_VERSION)) << file.string();
    }
}

// What the hardening does at run time (cmake/stack_guard.cpp): an overrun
// that reaches a cookie or a checked copy ends the process with the status
// Windows gives a stack buffer overrun, before the function returns; the
// guard is seeded afresh in every process.
std::string OverrunProgram()
{
    return ProgramDirectory() + "\\fixtures\\" KOVRANE_OVERRUN_PROGRAM;
}

TEST(StackGuard, EndsAProgramWhoseBufferRunsOver)
{
    for (const char* mode : {"stack", "copy"}) {
        const ProgramResult result = RunProgram(CommandLine(OverrunProgram(), mode));
        ASSERT_TRUE(result.started) << OverrunProgram();
        EXPECT_FALSE(result.timedOut) << mode;
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN)) << mode << ": " << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("survived"))) << mode;
    }
}

TEST(StackGuard, IsARandomWordOfEachProcess)
{
    std::vector<std::string> guards;
    for (int run = 0; run < 3; ++run) {
        const ProgramResult result = RunProgram(CommandLine(OverrunProgram(), "guard"));
        ASSERT_EQ(result.exitCode, 0u) << result.output;
        const unsigned long guard = std::strtoul(result.output.c_str(), nullptr, 16);
        EXPECT_NE(guard, 0ul) << result.output;
        EXPECT_EQ(guard & 0xFFul, 0ul) << "the low byte stops string copies: " << result.output;
        guards.push_back(result.output);
    }
    EXPECT_FALSE(guards[0] == guards[1] && guards[1] == guards[2]) << guards[0];
}

// The check itself sees a program without a resource: this test program has none.
TEST(VersionCheck, FindsAProgramWithoutAVersionResource)
{
    EXPECT_EQ(VersionProblem(ProgramPath()), "no version resource");
    EXPECT_THAT(VersionProblem(DriverPath()), IsEmpty());
}

} // namespace
