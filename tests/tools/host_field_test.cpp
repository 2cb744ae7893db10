// The host console as field engineers use it: every program's --version,
// the doctor as a program, what open says after a failure and after a
// success, send before open, quit, the cansend form, an expedited SDO
// download, and the node that sees another node with its own id.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "harness/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Separate from Host so that the quit test can hand the same command line to RunProgram together
// with input text.
std::string HostCommand(const std::string& arguments)
{
    return CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
}

ProgramResult Host(const std::string& arguments) { return RunProgram(HostCommand(arguments)); }

// CommandLine with no arguments writes the folder the way it writes a program path, and the option
// goes in front of that. The result carries no separator that callers could rely on, so they put
// their own spaces around it.
std::string DllDir(const std::string& folder) { return CommandLine(folder, "").insert(0, "--dll-dir "); }

// An empty folder of this process: no vendor library anywhere the driver looks.
class EmptyFolder {
public:
    // The process id in the name keeps two test processes running at once from sharing a folder,
    // where one would remove it under the other.
    EmptyFolder() : path_(ProgramDirectory() + "\\empty-" + std::to_string(GetCurrentProcessId()))
    {
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // RemoveDirectoryA deletes only an empty directory, which holds here as long as no started
    // program writes into it.
    ~EmptyFolder() { RemoveDirectoryA(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The board path: the channel stand-in refuses to load.
class BoardPath {
public:
    // The variable is set in the test process and reaches the host program through the environment
    // a child inherits. The object must therefore exist before the program is started.
    BoardPath() { SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll"); }
    // A null value removes the variable altogether, so tests that run later in this process get
    // the channel path again.
    ~BoardPath() { SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr); }
};

TEST(FieldKit, EveryProgramAnswersVersionAndHelp)
{
    for (const std::string& program :
         {ProgramDirectory() + "\\kovrane-host.exe", ProgramDirectory() + "\\kovrane-trace.exe",
          ProgramDirectory() + "\\kovrane-soak.exe", ProgramDirectory() + "\\kovrane-bench.exe",
          StandInDirectory() + "\\kovrane-node.exe", StandInDirectory() + "\\kovrane-buslog.exe",
          StandInDirectory() + "\\kovrane-bridge.exe"}) {
        // Each program runs twice, as the two options are checked separately. The program path
        // goes into every failure message because the loop would otherwise not show which one
        // failed.
        const ProgramResult version = RunProgram(CommandLine(program, "--version"));
        EXPECT_EQ(version.exitCode, 0u) << program << version.output;
        EXPECT_THAT(version.output, HasSubstr(" 1.0.0 (KOVRANE 1.0.0)")) << program << version.output;
        const ProgramResult help = RunProgram(CommandLine(program, "--help"));
        EXPECT_EQ(help.exitCode, 0u) << program << help.output;
        EXPECT_THAT(help.output, HasSubstr("--version")) << program << help.output;
        // The first letter is left out because HasSubstr is case-sensitive: this matches both
        // "Example" and "example".
        EXPECT_THAT(help.output, HasSubstr("xample")) << program << help.output;
    }
}

TEST(FieldKit, DoctorFailsWithoutVendorLibrariesAndNamesTheFix)
{
    const EmptyFolder empty;
    const ProgramResult result = Host("doctor " + DllDir(empty.Path()));
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    // The line break is part of the expected text. It ties "not found" to the channel library's
    // own entry, since the board library is missing as well and could otherwise satisfy the check.
    EXPECT_NE(result.output.find("channel library vcinpl.dll\n  not found (searched: "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("problem: the board library 'VCI11UN6.DLL' is not found; fix: install the vendor's"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("; a line cannot open"), std::string::npos) << result.output;
}

TEST(FieldKit, DoctorOpensOnceAndNamesTheLibraryInUse)
{
    {
        const ProgramResult result = Host("doctor " + DllDir(StandInDirectory()) + " --open 125");
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_NE(result.output.find("CANOpen(125) returned 1"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("in use: the channel library "), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("CANClose: the line is closed again"), std::string::npos) << result.output;
    }
    // Created only after the first run, which needs the channel library to load. It stays in force
    // until the end of the test.
    const BoardPath board;
    // A rate of 800 shows the difference between the rate asked for and the one in use: the board
    // path reports 500 kbit/s, and the exit code is still 0.
    const ProgramResult result = Host("doctor " + DllDir(StandInDirectory()) + " --open 800");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_NE(result.output.find("KOVRANE_SIM_ABSENT names it: this stand-in refuses to load"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("in use: the board library "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("VCI11UN6.DLL (board path, the controller runs at 500 kbit/s)"), std::string::npos)
        << result.output;
}

TEST(FieldKit, OpenSaysWhyItFailed)
{
    const EmptyFolder empty;
    // Here --dll-dir stands before the command as an option of the console, while the doctor tests
    // give it after the command word.
    const ProgramResult result = Host(DllDir(empty.Path()) + " open 125");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: open: CANOpen(125) returned 0: the line is not open: no vendor library "
                                 "found (searched: "))
        << result.output;
}

TEST(FieldKit, OpenSaysThePathTheLibraryAndTheRateTheControllerRunsAt)
{
    {
        // With --trace on the channel path the console has to say that no trace lines will come,
        // so the option is given here although it has no output of its own.
        const ProgramResult result = Host("--trace " + DllDir(StandInDirectory()) + " open 125 close");
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_THAT(result.output, HasSubstr("open: line open at 125 kbit/s on the channel path ("))
            << result.output;
        EXPECT_THAT(result.output, HasSubstr("vcinpl.dll); the channel path writes no trace lines"))
            << result.output;
    }
    const BoardPath board;
    const ProgramResult result = Host(DllDir(StandInDirectory()) + " open 800 close");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("open: line open at 800 kbit/s on the board path ("))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("VCI11UN6.DLL); the controller runs at 500 kbit/s: the board path has no timing "
                                 "for 800 kbit/s"))
        << result.output;
}

TEST(FieldKit, CommandsBeforeOpenSayThatNoLineIsOpen)
{
    // One command line carries three commands, and --keep-going lets the run pass the first
    // refusal so that all three messages can be found. The exit code still reports the failure.
    const ProgramResult result = Host("--keep-going " + DllDir(StandInDirectory()) + " send 123 1 receive 123 0 mask 5");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    for (const char* command : {"send", "receive", "mask"}) {
        EXPECT_THAT(result.output, HasSubstr(std::string("error: ") + command + ": no line is open (open RATE first)"))
            << result.output;
    }
}

TEST(FieldKit, QuitAndExitEndTheConsole)
{
    for (const char* word : {"quit", "exit"}) {
        // The "open 125" after the word is the probe: if the console read on past quit or exit,
        // its output would contain "line open".
        const ProgramResult result =
            RunProgram(HostCommand(DllDir(StandInDirectory())), std::string(word) + "\nopen 125\n");
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("line open"))) << word << ": " << result.output;
    }
}

class FieldKitWithNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The node runs at 125, the same rate the test opens the line with. ASSERT stops the test
        // here, since nothing after it makes sense without a node.
        ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --rate 125")));
        // Waiting for "ready" keeps a test from sending requests before the node is there to
        // answer them.
        ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    }

    void TearDown() override
    {
        node.WriteLine("quit");
        // WaitForExit fills this in, but the value is not compared: the check is that the node
        // ends within the time limit.
        DWORD exitCode = 1;
        EXPECT_TRUE(node.WaitForExit(5000, exitCode));
    }

    BackgroundProgram node;
};

TEST_F(FieldKitWithNode, WritesAnObjectBySdoAndSendsTheCansendForm)
{
    // The bytes E8 03 go out low byte first, so the upload reads back 0x03E8, which is 1000. The
    // SDO commands must precede 000#0205: in CANopen this is the network management command that
    // stops node 5, and a stopped node serves no SDO. The form 77F# has nothing after the mark and
    // gives a frame with no data.
    const ProgramResult result =
        Host("-v " + DllDir(StandInDirectory()) +
             " open 125 sdo-download 5 1017 0 E8 03 sdo-upload 5 1017 0 send 000#0205 send 77F# close");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-download: node 5 object 1017/00: 2 bytes written (expedited)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("value: 0x03E8 (1000)")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  TX  000   [2]  02 05")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  TX  77F   [0]")) << result.output;
    // The node's own report shows that the write arrived there, and not only that the host printed
    // a success.
    EXPECT_TRUE(node.WaitForOutput("SDO download 1017/00: 2 bytes written")) << node.Output();
}

TEST_F(FieldKitWithNode, ANodeSaysWhenAnotherUsesItsId)
{
    BackgroundProgram twin;
    // Started after the fixture's node is ready, so that node is already listening when the twin
    // sends its first frame. The 705 in the warning is 0x700 plus node id 5.
    ASSERT_TRUE(twin.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --rate 125")));
    ASSERT_TRUE(twin.WaitForOutput("ready")) << twin.Output();
    EXPECT_TRUE(node.WaitForOutput("warning: another node on the bus uses node-id 5 (it sent 705)")) << node.Output();
    // TearDown ends only the fixture's node, so the twin has to be ended here.
    twin.WriteLine("quit");
    DWORD exitCode = 1;
    EXPECT_TRUE(twin.WaitForExit(5000, exitCode));
}

} // namespace
