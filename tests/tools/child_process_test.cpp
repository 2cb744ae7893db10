// The harness's launcher: a program that outlives its deadline is ended and
// reported, and the stream plans give a test the streams it asked for.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    BackgroundProgram missing;
    EXPECT_FALSE(missing.Start(Host("").insert(1, "no-such-folder\\")));
    EXPECT_NE(missing.StartError(), static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace
