// The host console in-process over a driver library of the test's own: how
// commands from the command line, a script and standard input run on after a
// failure or stop. Then the console as a program: its command-line checking
// (nothing runs, not even the driver load, when any command is wrong).
// Whole sessions through KOVRANE.dll: host_session_test.cpp.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "tests/field/console/console_in_process.h"
#include "tests/support/param_names.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

struct KeepGoingCase {
    const char* label;
    Source source;
    bool keepGoing;
    std::vector<std::uint8_t> sent; // what reached the line
    int opens;
};

class ConsoleRunsOn : public ::testing::TestWithParam<KeepGoingCase> {};

// send, bus-off, send, reopen, send: one session, whatever the commands come
// from; a failed command stops the rest unless --keep-going was given.
TEST_P(ConsoleRunsOn, AfterAFailedCommandOnlyWhenAsked)
{
    const KeepGoingCase& c = GetParam();
    fakeLine = {};
    fakeLine.framesBeforeBusOff = 1;
    const ConsoleRun run =
        RunConsole(c.source, "open 125\nsend 123 01\nsend 123 02\nopen 125\nsend 123 03\n", c.keepGoing);

    EXPECT_EQ(run.status, kExitCommandFailed) << run.output << run.errors;
    EXPECT_THAT(fakeLine.sent, ::testing::ElementsAreArray(c.sent));
    EXPECT_EQ(fakeLine.opens, c.opens);
    EXPECT_THAT(run.errors, HasSubstr("error: send: CANSend did not take the frame"));
    EXPECT_FALSE(fakeLine.open) << "the session closes the line it leaves open";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ConsoleRunsOn,
    ::testing::Values(KeepGoingCase{"ArgumentsKeepGoing", Source::Arguments, true, {0x01, 0x03}, 2},
                      KeepGoingCase{"ScriptKeepGoing", Source::Script, true, {0x01, 0x03}, 2},
                      KeepGoingCase{"InputKeepGoing", Source::Input, true, {0x01, 0x03}, 2},
                      KeepGoingCase{"ArgumentsStop", Source::Arguments, false, {0x01}, 1},
                      KeepGoingCase{"ScriptStop", Source::Script, false, {0x01}, 1},
                      KeepGoingCase{"InputStop", Source::Input, false, {0x01}, 1}),
    LabelOf<KeepGoingCase>);

std::string HostCommand(const std::string& arguments)
{
    return CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
}

ProgramResult Host(const std::string& arguments) { return RunProgram(HostCommand(arguments)); }

struct UsageCase {
    const char* label;
    const char* arguments;
    const char* message;
};

class HostUsageTest : public ::testing::TestWithParam<UsageCase> {};

// A driver path that does not exist: a usage error must be found before the
// console tries to load it (exit status 2, not 3).
TEST_P(HostUsageTest, RefusesWithAClearMessage)
{
    const ProgramResult result = Host(std::string("--dll no-such-driver.dll ") + GetParam().arguments);
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 2u) << result.output;
    EXPECT_THAT(result.output, HasSubstr(GetParam().message)) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("line open"))) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostUsageTest,
    ::testing::Values(
        UsageCase{"open", "open", "error: command line: open: missing arguments (usage: open RATE)"},
        UsageCase{"open_12x", "open 12x", "open: bit rate '12x' is not a decimal number"},
        UsageCase{"open_0", "open 0", "open: bit rate 0 is out of range (1 to 1000)"},
        UsageCase{"open_4294967296", "open 4294967296", "open: bit rate 4294967296 is out of range (1 to 1000)"},
        UsageCase{"open_125_send_20000000", "open 125 send 20000000", "send: identifier 20000000 is out of range (0 to 1FFFFFFF)"},
        UsageCase{"send_123_1_2_3_4_5_6_7_8_9", "send 123 1 2 3 4 5 6 7 8 9", "send: at most 8 data bytes, got 9"},
        UsageCase{"send_123_100", "send 123 100", "send: data byte 100 is out of range (0 to FF)"},
        UsageCase{"send_123_1", "send 123 -1", "send: data byte '-1' is not a hexadecimal number"},
        UsageCase{"send_0x", "send 0x", "send: identifier '0x' is not a hexadecimal number"},
        UsageCase{"receive_123", "receive 123", "receive: missing arguments (usage: receive ID TIMEOUT)"},
        UsageCase{"receive_123_10ms", "receive 123 10ms", "receive: timeout '10ms' is not a decimal number"},
        UsageCase{"wait_3600001", "wait 3600001", "wait: time 3600001 is out of range (0 to 3600000)"},
        UsageCase{"sdo_upload_0_1008_0", "sdo-upload 0 1008 0", "sdo-upload: node-id 0 is out of range (1 to 127)"},
        UsageCase{"sdo_upload_5_10000_0", "sdo-upload 5 10000 0", "sdo-upload: index 10000 is out of range (0 to FFFF)"},
        UsageCase{"sdo_upload_5_1008_100", "sdo-upload 5 1008 100", "sdo-upload: sub-index 100 is out of range (0 to FF)"},
        UsageCase{"nmt_begin_5", "nmt begin 5", "nmt: unknown NMT command 'begin'"},
        UsageCase{"nmt_start_128", "nmt start 128", "nmt: node-id 128 is out of range (0 to 127)"},
        UsageCase{"close_now", "close now", "unknown command 'now' after 'close' (see --help)"},
        UsageCase{"open_125_clsoe", "open 125 clsoe", "unknown command 'clsoe' after 'open' (see --help)"},
        UsageCase{"send_123_1G", "send 123#1G", "send: data '1G' is not pairs of hexadecimal digits"},
        UsageCase{"send_123_112233445566778899", "send 123#112233445566778899", "send: at most 8 data bytes in '123#112233445566778899'"},
        UsageCase{"send_1234567890_11", "send 1234567890#11", "send: identifier 1234567890 is out of range (0 to 1FFFFFFF)"},
        UsageCase{"sdo_download_5_1017_0", "sdo-download 5 1017 0", "sdo-download: missing arguments (usage: sdo-download NODE INDEX SUB DATA...)"},
        UsageCase{"sdo_download_5_2003_0_no_closing_quote", "sdo-download 5 2003 0 \\\"abc", "sdo-download: text \"abc has no closing quote"},
        UsageCase{"sdo_download_5_1017_0_100", "sdo-download 5 1017 0 100", "sdo-download: data byte 100 is out of range (0 to FF)"},
        UsageCase{"doctor_open_0", "doctor --open 0", "error: --open: 0 is out of range (1 to 1000)"},
        UsageCase{"doctor_time_limit_0", "doctor --time-limit 0", "error: --time-limit: 0 is out of range (1 to 600)"},
        UsageCase{"doctor_frobnicate", "doctor --frobnicate", "doctor: unknown argument --frobnicate"},
        UsageCase{"frobnicate_1", "frobnicate 1", "unknown command 'frobnicate' (see --help)"},
        UsageCase{"colour_open_125", "--colour open 125", "unknown option --colour (see --help)"},
        UsageCase{"options_end_at_dashdash", "-- --colour", "unknown command '--colour' (see --help)"},
        UsageCase{"sdo_timeout", "--sdo-timeout", "option --sdo-timeout needs a value"},
        UsageCase{"sdo_timeout_1s_open_125", "--sdo-timeout 1s open 125", "error: --sdo-timeout: '1s' is not a decimal number"},
        UsageCase{"dll_dir_no_such_folder_open_125", "--dll-dir no-such-folder open 125",
                  "--dll-dir: no-such-folder is not a folder"}),
    LabelOf<UsageCase>);

TEST(HostConsole, ReportsEveryBadCommandOfAScriptWithItsLine)
{
    const std::string script = "host-console-test-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("# a session\nopen 125\nsend 123 GG\n\nreceive 123\nclose\n", file);
    std::fclose(file);
    const ProgramResult result = Host("--dll no-such-driver.dll --script " + script);
    std::remove(script.c_str());
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_THAT(result.output, HasSubstr(script + ":3: send: data byte 'GG' is not a hexadecimal number"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr(script + ":5: receive: missing arguments")) << result.output;
}

TEST(HostConsole, ReportsADriverLibraryItCannotUse)
{
    ProgramResult result = Host("--dll no-such-driver.dll open 125");
    EXPECT_EQ(result.exitCode, 3u);
    EXPECT_THAT(result.output, HasSubstr("cannot load the driver library no-such-driver.dll"))
        << result.output;

    // A library without any of the exports: the hub that the stand-ins share.
    result = Host(CommandLine(StandInDirectory() + "\\simhub.dll", "open 125").insert(0, "--dll "));
    EXPECT_EQ(result.exitCode, 3u);
    EXPECT_THAT(result.output, HasSubstr("the driver library has no exports CANClose, CANOpen, CANReceive, CANSend, "
                                 "CANSetReceiveMask"))
        << result.output;
}

TEST(HostConsole, HelpListsTheCommands)
{
    const ProgramResult result = Host("--help");
    EXPECT_EQ(result.exitCode, 0u);
    for (const char* text : {"--dll-dir DIR", "--trace", "open RATE", "send ID [BYTE...]", "receive ID TIMEOUT",
                             "mask ID", "close", "wait MS", "sdo-upload NODE INDEX SUB", "sdo-download NODE INDEX SUB DATA...", "nmt COMMAND [NODE]",
                             "Examples:"}) {
        EXPECT_THAT(result.output, HasSubstr(text)) << text;
    }
}

} // namespace
