// The tool kit's launcher, through the harness's programs: a program that
// outlives its deadline is ended and reported, a process that a program leaves
// running with its output pipe holds no one up, the stream plans give a test
// the streams it asked for, output stays within its limit, and arguments are
// quoted as the child splits them back.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Host(const std::string& arguments)
{
    return CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
}

TEST(ChildProcess, EndsAProgramThatOutlivesItsDeadline)
{
    // The node runs until it is told to stop, and here nothing tells it.
    const ULONGLONG start = GetTickCount64();
    const ProgramResult result =
        RunProgram(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 9 --ignore-stdin"), "", 500);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, BackgroundProgram::kEndedExitCode);
    EXPECT_LT(GetTickCount64() - start, 10000u);
}

std::string SelfRunning(const char* test)
{
    return CommandLine(ProgramPath(), std::string("--gtest_also_run_disabled_tests --gtest_filter=ChildProcess.") + test);
}

// Run as a child of the test below: it leaves a process running that has
// its output pipe, and ends at once.
TEST(ChildProcess, DISABLED_LeavesAProcessWithItsOutput)
{
    std::string line = SelfRunning("DISABLED_Lingers");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION left{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &left));
    std::printf("left running: %lu\n", left.dwProcessId);
    std::fflush(stdout);
    CloseHandle(left.hThread);
    CloseHandle(left.hProcess);
}

TEST(ChildProcess, DISABLED_Lingers) { Sleep(30000); }

TEST(ChildProcess, GivesUpOnAPipeThatALeftRunningProcessHolds)
{
    const ULONGLONG start = GetTickCount64();
    const ProgramResult result = RunProgram(SelfRunning("DISABLED_LeavesAProcessWithItsOutput"), "", 20000);
    const ULONGLONG tookMs = GetTickCount64() - start;
    const std::size_t at = result.output.find("left running: ");
    const DWORD leftPid = at == std::string::npos ? 0 : std::strtoul(result.output.c_str() + at + 14, nullptr, 10);
    if (const HANDLE left = leftPid != 0 ? OpenProcess(PROCESS_TERMINATE, FALSE, leftPid) : nullptr) {
        TerminateProcess(left, 0);
        CloseHandle(left);
    }
    ASSERT_NE(leftPid, 0u) << result.output;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("[  PASSED  ] 1 test"));
    EXPECT_THAT(result.output, HasSubstr("the output pipe was still held open"));
    EXPECT_LT(tookMs, 15000u) << "the launcher waited for the process that was left running";
}

// Output past the limit is dropped, and the child still runs to its end.
TEST(ChildProcess, KeepsNoMoreOutputThanItsLimit)
{
    ChildProcess host(16);
    ASSERT_TRUE(host.Start(Host("--help")));
    DWORD exitCode = 1;
    ASSERT_TRUE(host.Finish(10000, exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(host.Output(), "Usage: kovrane-h");
}

TEST(ChildProcess, QuotesAnArgumentAsTheChildSplitsItBack)
{
    struct Row {
        const char* argument;
        const char* quoted;
    };
    for (const Row& row : {Row{"plain", "\"plain\""}, Row{"two words", "\"two words\""},
                           Row{"C:\\a folder\\", "\"C:\\a folder\\\\\""}, Row{"say \"hi\"", "\"say \\\"hi\\\"\""},
                           Row{"", "\"\""}}) {
        EXPECT_EQ(QuotedArgument(row.argument), row.quoted) << row.argument;
    }
}

TEST(ChildProcess, TakesTheStreamsOfItsPlan)
{
    {
        BackgroundProgram host; // output and error together
        ASSERT_TRUE(host.Start(Host("--version")));
        DWORD exitCode = 1;
        ASSERT_TRUE(host.Finish(10000, exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_THAT(host.Output(), HasSubstr("kovrane-host "));
    }
    {
        BackgroundProgram host; // error alone: the version line is not taken
        ASSERT_TRUE(host.Start(Host("--version"), ChildStreams::errorsCaptured));
        DWORD exitCode = 1;
        ASSERT_TRUE(host.Finish(10000, exitCode));
        EXPECT_THAT(host.Output(), IsEmpty());
    }
    {
        BackgroundProgram host; // error alone: the usage error is
        ASSERT_TRUE(host.Start(Host("--colour"), ChildStreams::errorsCaptured));
        DWORD exitCode = 0;
        ASSERT_TRUE(host.Finish(10000, exitCode));
        EXPECT_EQ(exitCode, 2u);
        EXPECT_THAT(host.Output(), HasSubstr("error: unknown option --colour"));
    }
    {
        ChildProcess host; // nothing taken, and the exit code still comes
        ASSERT_TRUE(host.Start(Host("--colour"), ChildStreams::discarded));
        DWORD exitCode = 0;
        ASSERT_TRUE(host.Finish(10000, exitCode));
        EXPECT_EQ(exitCode, 2u);
        EXPECT_THAT(host.Output(), IsEmpty());
        EXPECT_NE(host.ProcessHandle(), nullptr);
    }
    BackgroundProgram missing;
    EXPECT_FALSE(missing.Start(Host("").insert(1, "no-such-folder\\")));
    EXPECT_NE(missing.StartError(), static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace
