// The host console as field engineers use it: the doctor as a program, what
// open says after a failure and after a success, send before open and quit
// (in-process), the cansend form, an expedited SDO download, and the node that sees another node with its own id.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "tests/field/loader/pe_edit.h"
#include "tests/field/console/console_in_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string HostCommand(const std::string& arguments)
{
    return CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
}

ProgramResult Host(const std::string& arguments) { return RunProgram(HostCommand(arguments)); }

std::string DllDir(const std::string& folder) { return CommandLine(folder, "").insert(0, "--dll-dir "); }

// An empty folder of this process: no vendor library anywhere the driver looks.
class EmptyFolder {
public:
    EmptyFolder() : path_(ProgramDirectory() + "\\empty-" + std::to_string(GetCurrentProcessId()))
    {
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~EmptyFolder() { RemoveDirectoryA(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The board path: the channel stand-in refuses to load.
class BoardPath {
public:
    BoardPath() { SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll"); }
    ~BoardPath() { SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr); }
};

TEST(FieldKit, DoctorFailsWithoutVendorLibrariesAndNamesTheFix)
{
    const EmptyFolder empty;
    const ProgramResult result = Host("doctor " + DllDir(empty.Path()));
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_NE(result.output.find("channel library \"vcinpl.dll\"\n  not found (searched: "), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("error: \"VCI11UN6.DLL\": the board library \"VCI11UN6.DLL\" is not found; fix: "
                                 "install the vendor's VCI11UN6.DLL"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\n1 error, 0 warnings: a line cannot open"), std::string::npos) << result.output;
}

TEST(FieldKit, DoctorOpensOnceAndComparesWithItsPrediction)
{
    {
        const ProgramResult result = Host("doctor " + DllDir(StandInDirectory()) + " --open 125");
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_NE(result.output.find("CANOpen(125) returned 1"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("in use: the channel library "), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("CANClose: the line is closed again"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\nno problems found\n"), std::string::npos) << result.output;
    }
    {
        const ProgramResult result = Host("doctor " + DllDir(StandInDirectory()) + " --load");
        EXPECT_EQ(result.exitCode, 0u) << result.output;
        EXPECT_NE(result.output.find("\nloaded in a child process each, up to 10 s\n  channel library "),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("vcinpl.dll: it loads\n"), std::string::npos) << result.output;
    }
    // The board path at a rate outside its table: the line opens at 500, an error.
    const BoardPath board;
    const ProgramResult result = Host("doctor " + DllDir(StandInDirectory()) + " --open 800");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_NE(result.output.find("KOVRANE_SIM_ABSENT names it: this stand-in refuses to load"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("VCI11UN6.DLL (board path, the controller runs at 500 kbit/s)"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("error: 800 kbit/s: the board path has no timing for 800 kbit/s"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("prediction was wrong"), std::string::npos) << result.output;
}

TEST(FieldKit, DoctorWritesJsonAndASupportReport)
{
    const std::string reportPath = ProgramDirectory() + "\\support-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const ProgramResult result =
        Host("doctor " + DllDir(StandInDirectory()) + " --open 125 --json --report " + CommandLine(reportPath, ""));
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(result.output.rfind("{\n  \"findings\": [", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("\"prediction\": {\"path\": \"channel first\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"open\": {\"result\": 1"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"errors\": 0"), std::string::npos) << result.output;
    std::FILE* file = std::fopen(reportPath.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string report(1 << 16, '\0');
    report.resize(std::fread(report.data(), 1, report.size(), file));
    std::fclose(file);
    DeleteFileA(reportPath.c_str());
    // The console says what the report holds, as its head does.
    EXPECT_NE(result.output.find("This report holds PATH and the names of folders"), std::string::npos)
        << result.output;
    for (const char* part : {"KOVRANE support report\nThis report holds PATH", "\n  tool: kovrane-host ",
                             "\n  command line: ", "doctor --dll-dir ", "\n  account: ", "\n  machine: ",
                             "\nno problems found\n", "\nsystem\n  Windows ",
                             "  process: 32-bit", "  PATH=", "\nfiles examined\n", "vcinpl.dll  version 1.0.0.0\n    size ", ", SHA-256 ",
                             "\nregistry keys the driver reads\nREGEDIT4\n", "trace of the open"}) {
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    }
}

TEST(FieldKit, DoctorAnswersHelpAndRefusesAReportItCannotWrite)
{
    const ProgramResult help = Host("doctor --help");
    EXPECT_EQ(help.exitCode, 0u) << help.output;
    for (const char* part : {"--host-dir DIR", "--host-exe PATH", "--json", "--report FILE", "Examples:"}) {
        EXPECT_NE(help.output.find(part), std::string::npos) << part << help.output;
    }

    const ProgramResult result =
        Host("doctor " + DllDir(StandInDirectory()) + " --report " + CommandLine(StandInDirectory() + "\\no\\such\\x.txt", ""));
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_NE(result.output.find("--report: cannot write"), std::string::npos) << result.output;
}

// The host's folder given wrongly is a usage error; given, the doctor searches
// from it: stand-ins there are found, and are an error outside --dll-dir.
TEST(FieldKit, DoctorTakesTheHostsFolderOrProgram)
{
    const std::string host = CommandLine(ProgramDirectory() + "\\kovrane-host.exe", "");
    struct Row {
        std::string arguments;
        unsigned exitCode;
        const char* output;
    };
    for (const Row& row : std::vector<Row>{
             {"--host-exe " + host, 1u, "(libraries searched for as the host server in "},
             {"--host-dir " + CommandLine(StandInDirectory(), ""), 1u,
              "vcinpl.dll: the driver would load this simulation stand-in in place of the vendor's vcinpl.dll"},
             {"--host-exe " + CommandLine(StandInDirectory() + "\\no-such.exe", ""), 2u, "--host-exe: "},
             {"--host-dir " + CommandLine(StandInDirectory() + "\\no-such", ""), 2u, "--host-dir: "},
             {"--host-dir " + CommandLine(StandInDirectory(), "") + " --host-exe " + host, 2u, "not both"},
         }) {
        const ProgramResult result = Host("doctor " + row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.arguments << result.output;
        EXPECT_NE(result.output.find(row.output), std::string::npos) << row.arguments << result.output;
    }
}

TEST(FieldKit, OpenSaysWhyItFailed)
{
    const EmptyFolder empty;
    const ProgramResult result = Host(DllDir(empty.Path()) + " open 125");
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: open: CANOpen(125) returned 0: the line is not open: \"VCI11UN6.DLL\": the "
                                         "board library \"VCI11UN6.DLL\" is not found; fix: install the vendor's"))
        << result.output;
    EXPECT_EQ(result.output.find("see kovrane-host doctor)"), std::string::npos) << result.output;
}

// A board library whose start-up code refuses, sound as a file: the console's
// open has the doctor load it in a child process, which names the refusal.
TEST(FieldKit, OpenNamesAStartUpRefusal)
{
    const EmptyFolder folder;
    PeEdit board = PeEdit::Load(StandInDirectory() + "\\VCI11UN6.DLL");
    const std::size_t entry = board.Offset(board.U32(board.Optional() + 16));
    ASSERT_NE(entry, PeEdit::kNone);
    constexpr std::uint8_t kReturnFalse[] = {0x33, 0xC0, 0xC2, 0x0C, 0x00}; // xor eax, eax; ret 12
    std::copy(std::begin(kReturnFalse), std::end(kReturnFalse), board.Bytes().begin() + static_cast<std::ptrdiff_t>(entry));
    const std::string path = folder.Path() + "\\VCI11UN6.DLL";
    ASSERT_TRUE(board.Save(path));
    const ProgramResult result = Host(DllDir(folder.Path()) + " open 125");
    DeleteFileA(path.c_str());
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("error: open: CANOpen(125) returned 0: the line is not open: " + path +
                                         ": loaded in a child process: its start-up code refused to load (Windows "
                                         "error 1114), a start-up refusal"))
        << result.output;
}

TEST(FieldKit, OpenSaysThePathTheLibraryAndTheRateTheControllerRunsAt)
{
    {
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

// In-process: the console itself answers before the driver is called.
TEST(FieldKit, CommandsBeforeOpenSayThatNoLineIsOpen)
{
    fakeLine = {};
    const ConsoleRun run = RunConsole(Source::Arguments, "send 123 1 receive 123 0 mask 5", true);
    EXPECT_EQ(run.status, kExitCommandFailed) << run.errors;
    for (const char* command : {"send", "receive", "mask"}) {
        EXPECT_THAT(run.errors, HasSubstr(std::string("error: ") + command + ": no line is open (open RATE first)"));
    }
    EXPECT_EQ(fakeLine.calls, 0);
}

TEST(FieldKit, QuitAndExitEndTheConsole)
{
    for (const char* word : {"quit", "exit"}) {
        fakeLine = {};
        const ConsoleRun run = RunConsole(Source::Input, std::string(word) + "\nopen 125\n", false);
        EXPECT_EQ(run.status, kExitOk) << word << ": " << run.errors;
        EXPECT_THAT(run.output, Not(HasSubstr("line open"))) << word;
        EXPECT_EQ(fakeLine.opens, 0) << word;
    }
}

class FieldKitWithNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --rate 125")));
        ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    }

    void TearDown() override
    {
        node.WriteLine("quit");
        DWORD exitCode = 1;
        EXPECT_TRUE(node.WaitForExit(5000, exitCode));
    }

    BackgroundProgram node;
};

TEST_F(FieldKitWithNode, WritesAnObjectBySdoAndSendsTheCansendForm)
{
    const ProgramResult result =
        Host("-v " + DllDir(StandInDirectory()) +
             " open 125 sdo-download 5 1017 0 E8 03 sdo-upload 5 1017 0 send 000#0205 send 77F# close");
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_THAT(result.output, HasSubstr("sdo-download: node 5 object 1017/00: 2 bytes written (expedited)"))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr("value: 0x03E8 (1000)")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  TX  000   [2]  02 05")) << result.output;
    EXPECT_THAT(result.output, HasSubstr("can0  TX  77F   [0]")) << result.output;
    EXPECT_TRUE(node.WaitForOutput("SDO download 1017/00: 2 bytes written")) << node.Output();
}

TEST_F(FieldKitWithNode, ANodeSaysWhenAnotherUsesItsId)
{
    BackgroundProgram twin;
    ASSERT_TRUE(twin.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe", "--node-id 5 --rate 125")));
    ASSERT_TRUE(twin.WaitForOutput("ready")) << twin.Output();
    EXPECT_TRUE(node.WaitForOutput("warning: another node on the bus uses node-id 5 (it sent 705)")) << node.Output();
    twin.WriteLine("quit");
    DWORD exitCode = 1;
    EXPECT_TRUE(twin.WaitForExit(5000, exitCode));
}

} // namespace
