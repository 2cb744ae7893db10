// The conventions that every program of the tree shares: --version names the
// program's and KOVRANE's version, --help lists --version and gives examples,
// and both end with exit status 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/child_process.h"

namespace {

using ::testing::HasSubstr;

TEST(FieldKit, EveryProgramAnswersVersionAndHelp)
{
    for (const std::string& program :
         {ProgramDirectory() + "\\kovrane-host.exe", ProgramDirectory() + "\\kovrane-trace.exe",
          ProgramDirectory() + "\\kovrane-soak.exe", ProgramDirectory() + "\\kovrane-bench.exe",
          StandInDirectory() + "\\kovrane-node.exe", StandInDirectory() + "\\kovrane-buslog.exe",
          StandInDirectory() + "\\kovrane-bridge.exe", StandInDirectory() + "\\kovrane-busctl.exe"}) {
        const ProgramResult version = RunProgram(CommandLine(program, "--version"));
        EXPECT_EQ(version.exitCode, 0u) << program << version.output;
        EXPECT_THAT(version.output, HasSubstr(" 1.0.0 (KOVRANE 1.0.0)")) << program << version.output;
        const ProgramResult help = RunProgram(CommandLine(program, "--help"));
        EXPECT_EQ(help.exitCode, 0u) << program << help.output;
        EXPECT_THAT(help.output, HasSubstr("--version")) << program << help.output;
        EXPECT_THAT(help.output, HasSubstr("xample")) << program << help.output;
    }
}

} // namespace
