// The host console as a program in whole sessions through KOVRANE.dll and the
// stand-ins against the simulated node, on the channel path and on the board
// path: SDO reads and writes, frames both ways, standard input, timeouts and
// the board path's trace.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "harness/child_process.h"
#include "harness/scratch_registry.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string HostCommand(const std::string& arguments)
{
    return CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
}

ProgramResult Host(const std::string& arguments) { return RunProgram(HostCommand(arguments)); }

// The stand-ins are found through --dll-dir.
std::string DllDirOption() { return CommandLine(StandInDirectory(), "").insert(0, "--dll-dir "); }

// Whole sessions through KOVRANE.dll, with the stand-ins found through
// --dll-dir, against a simulated node on this test's bus.
enum class Path { Channel, Board };

const char* PathName(Path path) { return path == Path::Channel ? "Channel" : "Board"; }
void PrintTo(Path path, std::ostream* out) { *out << PathName(path); }

class HostThroughDriver : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --rate 125")));
        ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
        // The board path is taken when the channel stand-in refuses to load.
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", GetParam() == Path::Board ? "vcinpl.dll" : nullptr);
    }

    void TearDown() override
    {
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
        node.WriteLine("quit");
        DWORD exitCode = 1;
        EXPECT_TRUE(node.WaitForExit(5000, exitCode));
    }

    ProgramResult Session(const std::string& commands)
    {
        return Host(DllDirOption() + " " + commands);
    }

    BackgroundProgram node;
};

TEST_P(HostThroughDriver, ReadsTheDeviceNameAndTypeBySdo)
{
    const ProgramResult result = Session("open 125 sdo-upload 5 1008 0 sdo-upload 5 1000 0 close");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("open: line open at 125 kbit/s")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-upload: node 5 object 1008/00: 22 bytes (segmented)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("text: \"KOVRANE simulated node\"")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-upload: node 5 object 1000/00: 4 bytes (expedited)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("value: 0x000F0191")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("close: line closed")) << result.output;
}

TEST_P(HostThroughDriver, PrintsTheAbortCodeOfTheNode)
{
    const ProgramResult result = Session("open 125 sdo-upload 5 2000 0 close");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: sdo-upload: node 5 object 2000/00: the node aborted with 06020000 "
                                 "(object does not exist in the object dictionary)"))
        << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("close: line closed"))) << "stops at the first failure";
}

TEST_P(HostThroughDriver, SendsAndReceivesFramesBothWays)
{
    const ProgramResult result = Session("-v open 125 nmt reset-comm 5 receive 705 2000 close");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  TX  000   [2]  82 05")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  RX  705   [1]  00")) << result.output;
}

TEST_P(HostThroughDriver, RunsStandardInputLineByLineUpToAMistake)
{
    const ProgramResult result =
        RunProgram(HostCommand(DllDirOption()), "open 125 # the line\nsdo-upload 5 1018 0\nsend 12Z\nclose\n");
    EXPECT_EQ(result.exitCode, 2u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("open: line open at 125 kbit/s")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("value: 0x04 (4)")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: stdin:3: send: identifier '12Z' is not a hexadecimal number"))
        << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("close: line closed\n"))) << "line 4 is not run";
}

TEST_P(HostThroughDriver, ReportsATimeoutAndGoesOnWhenAsked)
{
    const ProgramResult result = Session("--keep-going open 125 receive 123 50 sdo-upload 6 1008 0 close");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: receive: no frame with identifier 123 within 50 ms"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: sdo-upload: node 6 object 1008/00: no answer from the node in time; "
                                 "aborted with 05040000 (SDO protocol timed out)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("close: line closed")) << result.output;
}

// A device read from its description, on both paths: a string that comes
// in segments, a value of more than 4 bytes written in segments and read
// back, and a write that the node refuses with its abort code.
class HostWithDevice : public HostThroughDriver {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe",
                                           "--node-id 5 --rate 125 --eds " KOVRANE_TEST_EDS_DIR "/reader_device.eds")));
        ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", GetParam() == Path::Board ? "vcinpl.dll" : nullptr);
    }
};

TEST_P(HostWithDevice, ReadsAndWritesItsObjectsBySdo)
{
    // The quotes of the text reach the console as part of the word.
    const ProgramResult result =
        Session("--keep-going open 125 sdo-upload 5 1008 0 "
                "sdo-download 5 2003 0 \"\\\"Written by the host\\\"\" 00 hex:01.02 sdo-upload 5 2003 0 "
                "sdo-download 5 1008 0 text:Renamed close");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr(GetParam() == Path::Board ? "on the board path" : "on the channel path"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-upload: node 5 object 1008/00: 35 bytes (segmented)")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("  text: \"Reader test device with a long name\"\n")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-download: node 5 object 2003/00: 22 bytes written (segmented)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-upload: node 5 object 2003/00: 22 bytes (segmented)\n"
                                         "  data: 57 72 69 74 74 65 6E 20 62 79 20 74 68 65 20 68\n"
                                         "        6F 73 74 00 01 02\n"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: sdo-download: node 5 object 1008/00: the node aborted with 06010002 "
                                         "(attempt to write a read only object)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("close: line closed")) << result.output;
    EXPECT_TRUE(node.WaitForOutput("SDO download 2003/00: 22 bytes written")) << node.Output();
}

INSTANTIATE_TEST_SUITE_P(Paths, HostWithDevice, ::testing::Values(Path::Channel, Path::Board),
                         [](const ::testing::TestParamInfo<Path>& param) { return std::string(PathName(param.param)); });

// The board path writes trace lines while "CANMonitor" in the host's driver
// key is set; --trace prints them as the driver writes them.
TEST(HostTrace, PrintsTheTraceLinesOfTheBoardPath)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHostDriverKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    RegSetValueExA(key, "CANMonitor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll");
    const ProgramResult result =
        Host("--trace " + DllDirOption() + " open 125 send 123 01 A0 receive 321 0 close");
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    RegDeleteValueA(key, "CANMonitor");
    RegCloseKey(key);

    EXPECT_EQ(result.exitCode, 1u) << result.output; // nothing answers 321
    EXPECT_THAT(result.output, HasSubstr("\t\tCANOpen DSP302 Send    : (")) << result.output;
    EXPECT_THAT(result.output, HasSubstr(")  01 A0\n")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("\t\tCANOpen DSP302 Receive 1: (")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("\t\tCANOpen DSP302 Receive 2: (")) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Paths, HostThroughDriver, ::testing::Values(Path::Channel, Path::Board),
                         [](const ::testing::TestParamInfo<Path>& param) { return std::string(PathName(param.param)); });

} // namespace
