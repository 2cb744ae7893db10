// The doctor's flow around vendor start-up code: --open in a child process
// with a time limit, so that a start-up that never returns is an error and
// the report is still written, and the open's debugger output kept from that
// child; the load probe after every failed open, so that a start-up that
// refuses or hangs is named first, after the console's open as after doctor
// --open; and the same findings with and without --load, plus the probe's
// own, on a table of broken folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "field/doctor/doctor.h"
#include "field/doctor/doctor_checks.h"
#include "field/doctor/doctor_command.h"
#include "field/doctor/doctor_render.h"
#include "field/doctor/open_diagnosis.h"
#include "harness/child_process.h"
#include "harness/scratch_registry.h"
#include "tests/field/doctor/doctor_set_up.h"
#include "tests/field/loader/pe_edit.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

std::vector<char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A folder of this process for one test, removed with what was put in it.
class CaseFolder {
public:
    explicit CaseFolder(const char* leaf)
        : path_(ProgramDirectory() + "\\" + leaf + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()))
    {
        CreateDirectoryA(path_.c_str(), nullptr);
        scratch_registry::Clear();
    }
    ~CaseFolder()
    {
        SetDllDirectoryA(nullptr);
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            if (!DeleteFileA(file->c_str())) {
                RemoveDirectoryA(file->c_str()); // a library still mapped stays until the process ends
            }
        }
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }

    std::string Put(const std::string& name, const std::vector<char>& bytes)
    {
        const std::string target = path_ + "\\" + name;
        std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(target);
        return target;
    }
    std::string Put(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        return Put(name, std::vector<char>(bytes.begin(), bytes.end()));
    }
    void Keep(const std::string& path) { files_.push_back(path); }

private:
    std::string path_;
    std::vector<std::string> files_;
};

DoctorOptions Options(const CaseFolder& folder, bool load, bool open)
{
    DoctorOptions options;
    options.driverPath = DriverPath();
    options.dllDir = folder.Path();
    options.haveRate = true;
    options.rate = 125;
    options.load = load;
    options.open = open;
    options.views.open = doctor_set_up::OpenDriverView;
    SetDllDirectoryA(folder.Path().c_str());
    return options;
}

std::string ReadText(const std::string& path)
{
    const std::vector<char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A board library whose start-up never returns, named by "VCIDLL": the open
// is ended at the time limit, the doctor goes on (the load probe names the
// library that hangs) and the support report is written.
TEST(DoctorOpen, AStartUpThatHangsEndsAtTheTimeLimitAndTheReportIsWritten)
{
    CaseFolder folder("doctor-open-hang");
    const std::string board = folder.Put("HANGS.DLL", ReadBytes(ProgramDirectory() + "\\fixtures\\start-up-hangs.dll"));
    scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", board);
    const std::string reportFile = folder.Path() + "\\support.txt";
    folder.Keep(reportFile);

    std::vector<std::string> words{"doctor", "--open", "125", "--time-limit", "2", "--report", reportFile};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const ULONGLONG started = GetTickCount64();
    const int status = RunDoctorCommand(static_cast<int>(argv.size()), argv.data(), DriverPath().c_str(),
                                        folder.Path().c_str());
    const ULONGLONG took = GetTickCount64() - started;
    RecordProperty("doctor_ms", static_cast<int>(took));

    EXPECT_EQ(status, 1);
    const std::string report = ReadText(reportFile);
    const std::vector<std::string> parts{
        "KOVRANE support report\n",
        "CANOpen(125) did not return within 2 s: the doctor ended it\n",
        "error: CANOpen(125): the open did not end within 2 s: the doctor ended it; the host server would hang the "
        "same way; fix: ",
        "error: " + board + ": loaded in a child process: loading it did not end within 2 s: its start-up code hangs, "
                            "and so does every CANOpen that loads it; fix: the start-up code of HANGS.DLL",
        "\ntrace of the open\n",
        "\n  " + board + "  version none\n    size ",
    };
    for (const std::string& part : parts) {
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
    }
}

// The open's child captures its own debugger output and hands each line over:
// here the line that the board library's start-up writes when CANOpen loads
// it (the library lacks the board's entry points, so the open then fails).
TEST(DoctorOpen, KeepsTheDebuggerOutputOfTheOpenFromItsChild)
{
    CaseFolder folder("doctor-open-trace");
    folder.Put("VCI11UN6.DLL", ReadBytes(ProgramDirectory() + "\\fixtures\\start-up-traces.dll"));
    DoctorOptions options = Options(folder, false, true);
    options.captureTrace = true;
    const DoctorReport report = RunDoctor(options);
    EXPECT_EQ(report.open.result, 0) << RenderDoctorText(report);
    EXPECT_EQ(report.open.trace, std::vector<std::string>{"start-up-traces: loaded"}) << RenderDoctorText(report);
}

// A board library that is sound as a file but whose start-up code refuses
// (returns FALSE at once: xor eax, eax; ret 12) or never returns (jmp $):
// the files say the line opens; the open fails or is ended; the load probe
// that follows names the start-up, which is then the first error, after the
// console's open as after doctor --open.
std::vector<std::uint8_t> BoardStandInStartingWith(const std::vector<std::uint8_t>& code)
{
    PeEdit edit = PeEdit::Load(StandInDirectory() + "\\VCI11UN6.DLL");
    const std::size_t entry = edit.Offset(edit.U32(edit.Optional() + 16));
    EXPECT_NE(entry, PeEdit::kNone);
    std::copy(code.begin(), code.end(), edit.Bytes().begin() + static_cast<std::ptrdiff_t>(entry));
    return edit.Bytes();
}

const std::vector<std::uint8_t> kReturnFalse{0x33, 0xC0, 0xC2, 0x0C, 0x00};
const std::vector<std::uint8_t> kLoopForEver{0xEB, 0xFE};

struct StartUpCase {
    const char* label;
    const std::vector<std::uint8_t>* startUp;
    bool viaConsoleOpen; // the console's open (DescribeFailedOpen), else doctor --open
    const char* found;   // the first error's text
    const char* fix;     // its fix
};

class BoardStartUp : public ::testing::TestWithParam<StartUpCase> {};

constexpr char kRefusal[] =
    "loaded in a child process: its start-up code refused to load (Windows error 1114), a start-up refusal that "
    "the check of its files cannot see: the driver cannot load it, and CANOpen on the board path returns 0";
constexpr char kRefusalFix[] =
    "the start-up code of VCI11UN6.DLL refuses when the driver or the board it needs is not ready: connect the "
    "board, reinstall VCI11UN6.DLL from the driver package it came with, and run kovrane-host doctor --load "
    "again";

TEST_P(BoardStartUp, IsNamedAsTheFirstErrorAfterTheOpen)
{
    const StartUpCase& c = GetParam();
    CaseFolder folder("doctor-open-start-up");
    const std::string board = folder.Put("VCI11UN6.DLL", BoardStandInStartingWith(*c.startUp));

    // Without vendor code run, the files give no error.
    const DoctorReport files = RunDoctor(Options(folder, false, false));
    EXPECT_EQ(files.Count(Severity::error), 0) << RenderDoctorText(files);
    EXPECT_EQ(files.prediction.path, PredictedPath::Board);

    if (c.viaConsoleOpen) {
        const std::string why = DescribeFailedOpen(OpenContext{DriverPath(), folder.Path(), false, {}});
        EXPECT_EQ(why, board + ": " + c.found + "; fix: " + c.fix);
        return;
    }
    DoctorOptions options = Options(folder, false, true);
    options.timeLimitMs = 2000;
    const DoctorReport report = RunDoctor(options);
    const std::string text = RenderDoctorText(report);
    ASSERT_NE(report.FirstError(), nullptr) << text;
    EXPECT_EQ(report.FirstError()->subject, board) << text;
    EXPECT_EQ(report.FirstError()->found, c.found) << text;
    EXPECT_EQ(report.FirstError()->fix, c.fix) << text;
    // Nothing else is blamed: not the board's location, not its IRQ.
    for (const Finding& finding : report.findings) {
        EXPECT_EQ(finding.found.find("location"), std::string::npos) << text;
    }
    if (c.startUp == &kReturnFalse) {
        // The open's own finding says the probe explains it.
        EXPECT_EQ(report.open.result, 0) << text;
        EXPECT_EQ(report.Count(Severity::error), 1) << text;
        EXPECT_NE(text.find("note: CANOpen(125): it returned 0 although the prediction from the files said it "
                            "opens, as the load probe's error explains"),
                  std::string::npos)
            << text;
    } else {
        EXPECT_EQ(report.open.failure, "the open did not end within 2 s") << text;
        EXPECT_EQ(report.Count(Severity::error), 2) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Opens, BoardStartUp,
    ::testing::Values(
        StartUpCase{"RefusalAfterConsoleOpen", &kReturnFalse, true, kRefusal, kRefusalFix},
        StartUpCase{"RefusalAfterDoctorOpen", &kReturnFalse, false, kRefusal, kRefusalFix},
        StartUpCase{"HangAfterDoctorOpen", &kLoopForEver, false,
                    "loaded in a child process: loading it did not end within 2 s: its start-up code hangs, and so "
                    "does every CANOpen that loads it",
                    "the start-up code of VCI11UN6.DLL waits for the driver or the board it needs: connect the board, "
                    "reinstall VCI11UN6.DLL from the driver package it came with, and run kovrane-host doctor "
                    "--load again"}),
    LabelOf<StartUpCase>);

// Broken folders, each run with and without --load: the same findings, in the
// same order, once the probe's own are set aside, and the same prediction.
enum class Placed { Nothing, StandIn, NotALibrary, RefusingBoard, Fixture };

struct FolderCase {
    const char* label;
    Placed placed;
    const char* file;   // the name it is placed as
    const char* source; // the stand-in of sim/ or the fixture of bin/fixtures
    int probeFindings;  // how many the probe adds (its notes included)
};

class WithAndWithoutLoad : public ::testing::TestWithParam<FolderCase> {};

std::vector<std::string> FindingLines(const DoctorReport& report, bool probes, int& probeCount)
{
    std::vector<std::string> lines;
    for (const Finding& finding : report.findings) {
        const bool own = finding.found.rfind(kProbeFindingStart, 0) == 0;
        probeCount += own ? 1 : 0;
        if (!own || probes) {
            lines.push_back(std::string(SeverityName(finding.severity)) + ": " + finding.subject + ": " +
                            finding.found + "; fix: " + finding.fix);
        }
    }
    return lines;
}

TEST_P(WithAndWithoutLoad, GiveTheSameFindingsPlusTheProbesOwn)
{
    const FolderCase& c = GetParam();
    CaseFolder folder("doctor-load-pair");
    switch (c.placed) {
    case Placed::Nothing:
        break;
    case Placed::StandIn:
        folder.Put(c.file, ReadBytes(StandInDirectory() + "\\" + c.source));
        break;
    case Placed::NotALibrary:
        folder.Put(c.file, std::vector<char>{'M', 'Z', 0, 0});
        break;
    case Placed::RefusingBoard:
        folder.Put(c.file, BoardStandInStartingWith(kReturnFalse));
        break;
    case Placed::Fixture:
        folder.Put(c.file, ReadBytes(ProgramDirectory() + "\\fixtures\\" + c.source));
        break;
    }
    DoctorOptions withLoad = Options(folder, true, false);
    withLoad.timeLimitMs = 2000;
    const DoctorReport without = RunDoctor(Options(folder, false, false));
    const DoctorReport with = RunDoctor(withLoad);
    int probesWithout = 0;
    int probesWith = 0;
    const std::vector<std::string> plain = FindingLines(without, true, probesWithout);
    const std::vector<std::string> kept = FindingLines(with, false, probesWith);
    EXPECT_EQ(probesWithout, 0) << RenderDoctorText(without);
    EXPECT_EQ(kept, plain) << RenderDoctorText(with);
    EXPECT_EQ(probesWith, c.probeFindings) << RenderDoctorText(with);
    EXPECT_EQ(with.prediction.path, without.prediction.path);
    EXPECT_EQ(with.Count(Severity::error) - without.Count(Severity::error),
              c.placed == Placed::NotALibrary ? 0 : c.probeFindings)
        << RenderDoctorText(with);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WithAndWithoutLoad,
    ::testing::Values(
        FolderCase{"NoVendorLibrary", Placed::Nothing, "", "", 0},
        FolderCase{"SoundBoard", Placed::StandIn, "VCI11UN6.DLL", "VCI11UN6.DLL", 0},
        FolderCase{"BoardNotALibrary", Placed::NotALibrary, "VCI11UN6.DLL", "", 1}, // the probe agrees: a note
        FolderCase{"BoardStartUpRefuses", Placed::RefusingBoard, "VCI11UN6.DLL", "", 1},
        FolderCase{"BoardStartUpHangs", Placed::Fixture, "VCI11UN6.DLL", "start-up-hangs.dll", 1},
        FolderCase{"ChannelStartUpRefuses", Placed::Fixture, "vcinpl.dll", "start-up-refuses.dll", 1},
        FolderCase{"ChannelStartUpFaults", Placed::Fixture, "vcinpl.dll", "start-up-faults.dll", 1}),
    LabelOf<FolderCase>);

} // namespace
