// The support report's head (who wrote it, when, with what) and what it says
// of every file examined: size, time stamp and SHA-256, which tell two copies
// of a library apart where neither carries a version.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <string>

#include "field/doctor/doctor_support_report.h"
#include "harness/child_process.h"
#include "toolkit/tool_options.h"

namespace {

// Returns the line at a zero-based index without its newline, or an empty string when the text has
// fewer lines, so a missing line and a blank one look the same. For "a\nb" and index 1, the
// newline at 1 moves start to 2 and the result is "b".
std::string Line(const std::string& text, std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < index && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        // npos must stay as it is: adding 1 would wrap it to 0 and start again at the first line.
        start = start == std::string::npos ? start : start + 1;
    }
    return start == std::string::npos ? std::string() : text.substr(start, text.find('\n', start) - start);
}

TEST(SupportReport, HeadSaysWhatItHoldsWhenWhoAndWithWhat)
{
    const std::string text = RenderSupportReport(DoctorReport{});
    std::array<char, 256> user{};
    DWORD userSize = static_cast<DWORD>(user.size());
    ASSERT_TRUE(GetUserNameA(user.data(), &userSize));
    // The machine's name is kept in the registry, which this process has
    // redirected to its scratch keys; the environment has it too.
    std::array<char, 256> machine{};
    DWORD machineSize = static_cast<DWORD>(machine.size());
    if (!GetComputerNameA(machine.data(), &machineSize)) {
        // Passes the full buffer size again, because the failed call may have changed machineSize.
        // A result of 0 means that the variable is missing or empty.
        ASSERT_GT(GetEnvironmentVariableA("COMPUTERNAME", machine.data(), static_cast<DWORD>(machine.size())), 0u);
    }

    EXPECT_EQ(Line(text, 0), "KOVRANE support report");
    EXPECT_EQ(Line(text, 1), kSupportReportNotice);
    EXPECT_NE(Line(text, 1).find("PATH and the names of folders"), std::string::npos);
    const std::regex written(R"(  written: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d local time, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)");
    // regex_match must cover the whole line, so extra text after "UTC" fails too.
    EXPECT_TRUE(std::regex_match(Line(text, 2), written)) << Line(text, 2);
    EXPECT_EQ(Line(text, 3), std::string("  tool: kovrane-host ") + PackageVersion());
    EXPECT_EQ(Line(text, 4), std::string("  command line: ") + GetCommandLineA());
    EXPECT_EQ(Line(text, 5), std::string("  account: ") + user.data());
    EXPECT_EQ(Line(text, 6), std::string("  machine: ") + machine.data());
}

TEST(SupportReport, GivesSizeTimeAndHashOfEveryFileExamined)
{
    const std::string path = ProgramDirectory() + "\\support-file-" + std::to_string(GetCurrentProcessId()) + ".dll";
    {
        // The inner scope closes the stream before the file is opened below with share mode 0,
        // which fails while another handle has write access.
        std::ofstream out(path, std::ios::binary);
        out << "abc";
    }
    // 2024-02-29 23:59:58 UTC
    SYSTEMTIME stamp{2024, 2, 4, 29, 23, 59, 58, 0};
    FILETIME time{};
    // The conversion ignores the weekday field (4).
    ASSERT_TRUE(SystemTimeToFileTime(&stamp, &time));
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    // The handle shares nothing, so the report could not read the file while it stays open.
    CloseHandle(file);

    DoctorReport report;
    report.files = {{path, "none"}, {path + ".absent", "none"}};
    const std::string text = RenderSupportReport(report);
    // The text is already rendered, so a failed expectation below leaves no file behind.
    DeleteFileA(path.c_str());
    EXPECT_NE(text.find("  " + path + "  version none\n    size 3 bytes, modified 2024-02-29 23:59:58 UTC, SHA-256 "
                        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"),
              std::string::npos)
        << text;
    // Error 2 is "file not found": the folder exists and only the file is missing.
    EXPECT_NE(text.find(".absent  version none\n    cannot be read (Windows error 2)\n"), std::string::npos) << text;
}

} // namespace
