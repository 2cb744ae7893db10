// The load probe: a library loaded for real in a child process, whose
// start-up code may refuse, fault or hang without taking the caller down,
// and the Windows errors named by number and meaning.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "field/loader/library_image_check.h"
#include "field/loader/load_probe.h"
#include "field/loader/windows_error_text.h"
#include "harness/child_process.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

constexpr std::array<const char*, 1> kEntry{"FixtureEntry"};

LoadProbeOptions HostProbe(DWORD timeoutMs = 10000)
{
    LoadProbeOptions options;
    options.probeProgram = ProgramDirectory() + "\\kovrane-host.exe";
    options.timeoutMs = timeoutMs;
    return options;
}

struct StartUpCase {
    const char* label;
    const char* file; // in bin/fixtures
    LoadProbeOutcome outcome;
    DWORD error;      // for Refused
    const char* text;
};

class StartUpTest : public ::testing::TestWithParam<StartUpCase> {};

// The file itself is sound, so the check without running it says it loads;
// only the probe sees what its start-up code does.
TEST_P(StartUpTest, ProbeNamesWhatTheStartUpCodeDid)
{
    const StartUpCase& c = GetParam();
    const std::string path = ProgramDirectory() + "\\fixtures\\" + c.file;
    const LibraryImageReport report = CheckLibraryImage(path, SystemSearchContext("", ""), kEntry);
    EXPECT_TRUE(report.loads);
    EXPECT_TRUE(report.issues.empty());

    const LoadProbeResult probe = ProbeLibraryLoad(path, kEntry, HostProbe(3000));
    EXPECT_EQ(probe.outcome, c.outcome) << probe.text;
    if (c.outcome == LoadProbeOutcome::Refused) {
        EXPECT_EQ(probe.windowsError, c.error) << probe.text;
    }
    EXPECT_NE(probe.text.find(c.text), std::string::npos) << probe.text;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StartUpTest,
    ::testing::Values(
        StartUpCase{"Refuses", "start-up-refuses.dll", LoadProbeOutcome::Refused, ERROR_DLL_INIT_FAILED,
                    "Windows error 1114 (its start-up code refused to load)"},
        // The loader catches the fault in the start-up code and fails the load.
        StartUpCase{"Faults", "start-up-faults.dll", LoadProbeOutcome::Refused, ERROR_NOACCESS,
                    "Windows error 998"},
        StartUpCase{"Hangs", "start-up-hangs.dll", LoadProbeOutcome::TimedOut, 0, "did not end within 3000 ms"}),
    LabelOf<StartUpCase>);

TEST(LoadProbe, NamesTheEntriesOfALoadedLibraryAndTheErrorOfAMissingOne)
{
    const std::array<const char*, 2> entries{"CANOpen", "NoSuchEntry"};
    const LoadProbeResult driver = ProbeLibraryLoad(ProgramDirectory() + "\\KOVRANE.dll", entries, HostProbe());
    EXPECT_EQ(driver.outcome, LoadProbeOutcome::Loaded) << driver.text;
    EXPECT_EQ(driver.missingEntries, std::vector<std::string>{"NoSuchEntry"}) << driver.text;

    const LoadProbeResult missing = ProbeLibraryLoad(ProgramDirectory() + "\\no-such-library.dll", entries, HostProbe());
    EXPECT_EQ(missing.outcome, LoadProbeOutcome::Refused);
    EXPECT_EQ(missing.windowsError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(missing.text.find("126 (a library it needs is not found)"), std::string::npos) << missing.text;

    LoadProbeOptions noProbe = HostProbe();
    noProbe.probeProgram = ProgramDirectory() + "\\no-such-program.exe";
    const LoadProbeResult notStarted = ProbeLibraryLoad(ProgramDirectory() + "\\KOVRANE.dll", entries, noProbe);
    EXPECT_EQ(notStarted.outcome, LoadProbeOutcome::NotStarted);
    EXPECT_NE(notStarted.text.find("could not be started"), std::string::npos) << notStarted.text;
}

TEST(WindowsErrorText, GivesNumberAndMeaning)
{
    struct Row {
        DWORD error;
        const char* text;
    };
    for (const Row& row : {Row{5, "5 (access is denied"}, Row{126, "126 (a library it needs is not found)"},
                           Row{127, "127 (an entry point it needs is missing"}, Row{193, "193 (it is not a valid"},
                           Row{998, "998 (its start-up read or wrote memory"},
                           Row{1114, "1114 (its start-up code refused to load)"}}) {
        EXPECT_EQ(WindowsErrorText(row.error).rfind(row.text, 0), 0u) << WindowsErrorText(row.error);
    }
    // Any other error in the system's words: more than the bare number.
    const std::string other = WindowsErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other.rfind("2 (", 0), 0u) << other;
    EXPECT_GT(other.size(), 5u) << other;
}

} // namespace
