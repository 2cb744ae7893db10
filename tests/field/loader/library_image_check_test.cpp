// The image check against copies of the stand-ins with one fault each: what
// it says (the problem, the chain, the Windows error, the entry points it
// finds), and what loading the same files for real in the load probe does.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "field/loader/library_image_check.h"
#include "field/loader/load_probe.h"
#include "field/loader/pe_file.h"
#include "harness/child_process.h"
#include "interfaces/channel_interface.h"
#include "tests/field/loader/pe_edit.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

constexpr std::span<const char* const> kChannelEntries{kChannelEntryNames};

// A folder with copies of vcinpl.dll and the hub it imports, which the case
// edits, and of the host console, whose load probe loads them from there.
struct Fixture {
    std::string folder;
    PeEdit root{{}};
    PeEdit hub{{}};
    bool writeRoot = true;
    bool writeHub = true;
    std::string RootPath() const { return folder + "\\vcinpl.dll"; }
    std::string HubPath() const { return folder + "\\simhub.dll"; }
    std::string HostPath() const { return folder + "\\kovrane-host.exe"; }
};

// What the load probe is expected to see under wine, whose loader differs
// from Windows' in a few cases (an imported function that is missing loads).
enum class Probe { Loads, LoadsWithMissing, Refused, Crashes, NotCompared };

constexpr std::size_t kAll = static_cast<std::size_t>(-1); // every required entry point

struct ImageCase {
    const char* label;
    std::function<void(Fixture&)> edit;
    bool loads;
    ImageProblem problem;   // of the first issue (unused when there is none)
    DWORD error;            // of the first issue; 0 when none is expected
    const char* what;       // a text of the first issue
    std::vector<std::string> chain;
    std::size_t missing;    // required entry points reported missing (kAll: every one)
    Probe probe;
    DWORD probeError;       // for Refused: the error wine gives; 0: any
};

void RenameImport(PeEdit& edit, const char* dll, const char* renamed)
{
    const std::size_t at = edit.ImportedLibraryName(dll);
    ASSERT_NE(at, PeEdit::kNone) << dll;
    edit.Rename(at, renamed);
}

class LibraryImageCaseTest : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        fixture_.folder = ProgramDirectory() + "\\image-case-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(counter_++);
        CreateDirectoryA(fixture_.folder.c_str(), nullptr);
        fixture_.root = PeEdit::Load(StandInDirectory() + "\\vcinpl.dll");
        fixture_.hub = PeEdit::Load(StandInDirectory() + "\\simhub.dll");
        ASSERT_FALSE(fixture_.root.Bytes().empty());
        ASSERT_FALSE(fixture_.hub.Bytes().empty());
        ASSERT_TRUE(CopyFileA((ProgramDirectory() + "\\kovrane-host.exe").c_str(), fixture_.HostPath().c_str(), FALSE));
    }
    void TearDown() override
    {
        for (const std::string& path : {fixture_.RootPath(), fixture_.HubPath(), fixture_.HostPath()}) {
            DeleteFileA(path.c_str());
            RemoveDirectoryA(path.c_str());
        }
        RemoveDirectoryA(fixture_.folder.c_str());
    }

    Fixture fixture_;
    static inline int counter_ = 0;
};

// The context of a host in the fixture's folder, without the current folder
// and PATH, so that nothing outside it and the system is found.
LoaderSearchContext FixtureContext(const std::string& folder)
{
    LoaderSearchContext context = SystemSearchContext(folder, "");
    context.currentFolder.clear();
    context.pathFolders.clear();
    return context;
}

TEST_P(LibraryImageCaseTest, NamesTheFaultAndAgreesWithARealLoad)
{
    const ImageCase& c = GetParam();
    c.edit(fixture_);
    if (fixture_.writeRoot) {
        ASSERT_TRUE(fixture_.root.Save(fixture_.RootPath()));
    }
    if (fixture_.writeHub) {
        ASSERT_TRUE(fixture_.hub.Save(fixture_.HubPath()));
    }

    const LibraryImageReport report =
        CheckLibraryImage(fixture_.RootPath(), FixtureContext(fixture_.folder), kChannelEntries);
    std::string issues;
    for (const ImageIssue& issue : report.issues) {
        issues += issue.what + " | fix: " + issue.fix + "\n";
    }
    EXPECT_EQ(report.loads, c.loads) << issues;
    if (c.error == 0 && c.what[0] == '\0') {
        EXPECT_TRUE(report.issues.empty()) << issues;
    } else {
        ASSERT_FALSE(report.issues.empty());
        const ImageIssue& first = report.issues.front();
        EXPECT_EQ(first.problem, c.problem) << issues;
        EXPECT_EQ(first.windowsError, c.error) << issues;
        EXPECT_NE(first.what.find(c.what), std::string::npos) << issues;
        EXPECT_EQ(first.chain, c.chain) << issues;
        EXPECT_FALSE(first.fix.empty());
    }
    const std::size_t missing = c.missing == kAll ? kChannelEntries.size() : c.missing;
    EXPECT_EQ(report.missingEntries.size(), missing) << issues;

    if (c.probe == Probe::NotCompared) {
        return;
    }
    LoadProbeOptions options;
    options.probeProgram = fixture_.HostPath();
    const LoadProbeResult probe = ProbeLibraryLoad(fixture_.RootPath(), kChannelEntries, options);
    switch (c.probe) {
    case Probe::Loads:
        EXPECT_EQ(probe.outcome, LoadProbeOutcome::Loaded) << probe.text;
        EXPECT_TRUE(probe.missingEntries.empty()) << probe.text;
        break;
    case Probe::LoadsWithMissing:
        EXPECT_EQ(probe.outcome, LoadProbeOutcome::Loaded) << probe.text;
        EXPECT_EQ(probe.missingEntries, report.missingEntries) << probe.text;
        break;
    case Probe::Refused:
        EXPECT_EQ(probe.outcome, LoadProbeOutcome::Refused) << probe.text;
        if (c.probeError != 0) {
            EXPECT_EQ(probe.windowsError, c.probeError) << probe.text;
        }
        break;
    case Probe::Crashes:
        EXPECT_EQ(probe.outcome, LoadProbeOutcome::Crashed) << probe.text;
        break;
    case Probe::NotCompared:
        break;
    }
}

void Intact(Fixture&) {}

// The hub's simhub_library_detach imported by an ordinal the hub does not
// have: the lookup and the address table entry both changed, as a linker writes them.
void ImportDetachByMissingOrdinal(Fixture& f)
{
    const std::size_t descriptor = f.root.ImportDescriptor("simhub.dll");
    ASSERT_NE(descriptor, PeEdit::kNone);
    const std::size_t lookup = f.root.Offset(f.root.U32(descriptor));
    const std::size_t address = f.root.Offset(f.root.U32(descriptor + 16));
    for (std::size_t k = 0; f.root.U32(lookup + 4 * k) != 0; ++k) {
        const std::size_t name = f.root.Offset(f.root.U32(lookup + 4 * k));
        if (name != PeEdit::kNone && f.root.Text(name + 2) == "simhub_library_detach") {
            f.root.Put32(lookup + 4 * k, 0x80000000u | 9999);
            f.root.Put32(address + 4 * k, 0x80000000u | 9999);
            return;
        }
    }
    FAIL() << "vcinpl.dll imports no simhub_library_detach";
}

// canChannelOpen's slot of the function table pointed at the library's own
// name inside the export directory: a forwarder "vcinpl.dll", function "dll".
// canChannelOpen forwarded to forwarder: the export directory's name text
// (of the same length) rewritten, and the entry pointed at it.
void ForwardChannelOpenTo(Fixture& f, const char* forwarder)
{
    f.root.Rename(f.root.Offset(f.root.U32(f.root.ExportDirectory() + 12)), forwarder);
}

// A library of 16-bit Windows: an MZ header whose new header is "NE".
void SixteenBitLibrary(Fixture& f)
{
    std::vector<std::uint8_t> bytes(0x200, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    bytes[0x40] = 'N';
    bytes[0x41] = 'E';
    f.root.Bytes() = bytes;
}

void ForwardChannelOpenNowhere(Fixture& f)
{
    const std::size_t directory = f.root.ExportDirectory();
    const std::uint32_t nameCount = f.root.U32(directory + 24);
    const std::size_t functions = f.root.Offset(f.root.U32(directory + 28));
    const std::size_t names = f.root.Offset(f.root.U32(directory + 32));
    const std::size_t ordinals = f.root.Offset(f.root.U32(directory + 36));
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        if (f.root.Text(f.root.Offset(f.root.U32(names + 4 * i))) == "canChannelOpen") {
            f.root.Put32(functions + 4 * f.root.U16(ordinals + 2 * i), f.root.U32(directory + 12));
            return;
        }
    }
    FAIL() << "no canChannelOpen in the export table";
}

const std::vector<std::string> kRootHub{"vcinpl.dll", "simhub.dll"};

INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryImageCaseTest,
    ::testing::Values(
        ImageCase{"Intact", Intact, true, ImageProblem::NotFound, 0, "", {}, 0, Probe::Loads, 0},
        ImageCase{"MissingDependency", [](Fixture& f) { RenameImport(f.root, "simhub.dll", "simhuX.dll"); }, false,
                  ImageProblem::NotFound, ERROR_MOD_NOT_FOUND,
                  "vcinpl.dll needs simhuX.dll, which is not found: loading vcinpl.dll fails with Windows error 126",
                  {"vcinpl.dll", "simhuX.dll"}, 0, Probe::Refused, ERROR_MOD_NOT_FOUND},
        ImageCase{"MissingDependencyOfADependency",
                  [](Fixture& f) { RenameImport(f.hub, "msvcrt.dll", "msvcrX.dll"); }, false, ImageProblem::NotFound,
                  ERROR_MOD_NOT_FOUND, "vcinpl.dll needs simhub.dll, which needs msvcrX.dll, which is not found",
                  {"vcinpl.dll", "simhub.dll", "msvcrX.dll"}, 0, Probe::Refused, ERROR_MOD_NOT_FOUND},
        // Wine refuses it with 126 where Windows gives 193: the machine is named either way.
        ImageCase{"Dependency64Bit", [](Fixture& f) { f.hub.Put16(f.hub.Machine(), 0x8664); }, false,
                  ImageProblem::WrongMachine, ERROR_BAD_EXE_FORMAT,
                  "vcinpl.dll needs simhub.dll, which is built for x64 (64-bit)", kRootHub, 0, Probe::Refused, 0},
        // Wine loads it anyway; Windows refuses with 127.
        ImageCase{"ImportedFunctionMissing",
                  [](Fixture& f) {
                      f.root.Rename(f.root.ImportedFunctionName("simhub.dll", "simhub_library_detach"),
                                    "simhub_library_detacX");
                  },
                  false, ImageProblem::MissingFunction, ERROR_PROC_NOT_FOUND,
                  "vcinpl.dll needs simhub.dll, which does not export simhub_library_detacX", kRootHub, false,
                  Probe::NotCompared, 0},
        ImageCase{"ImportedOrdinalMissing", ImportDetachByMissingOrdinal, false, ImageProblem::MissingOrdinal,
                  ERROR_INVALID_ORDINAL, "vcinpl.dll needs simhub.dll, which does not export ordinal #9999", kRootHub,
                  0, Probe::NotCompared, 0},
        ImageCase{"DependencyLoop", [](Fixture& f) { RenameImport(f.hub, "msvcrt.dll", "vcinpl.dll"); }, false,
                  ImageProblem::MissingFunction, ERROR_PROC_NOT_FOUND, "which needs vcinpl.dll, which does not export",
                  {"vcinpl.dll", "simhub.dll", "vcinpl.dll"}, 0, Probe::NotCompared, 0},
        // GetProcAddress reads the function table where the header says: the probe crashes.
        ImageCase{"ExportFunctionsOutsideTheFile",
                  [](Fixture& f) { f.root.Put32(f.root.ExportDirectory() + 28, 0x7FFFFF00); }, true,
                  ImageProblem::BadExportTable, ERROR_PROC_NOT_FOUND,
                  "has a damaged export table: its export function, name or ordinal table lies outside", {"vcinpl.dll"},
                  kAll, Probe::Crashes, 0},
        ImageCase{"NumberOfFunctionsZero", [](Fixture& f) { f.root.Put32(f.root.ExportDirectory() + 20, 0); }, true,
                  ImageProblem::NotFound, 0, "", {}, kAll, Probe::LoadsWithMissing, 0},
        // Ordinals from a Base that wraps through 0: every name still finds its function.
        ImageCase{"ExportBaseWraps", [](Fixture& f) { f.root.Put32(f.root.ExportDirectory() + 16, 0xFFFFFFFF); }, true,
                  ImageProblem::NotFound, 0, "", {}, 0, Probe::Loads, 0},
        ImageCase{"SizeOfImageShort",
                  [](Fixture& f) { f.root.Put32(f.root.Optional() + 56, f.root.U32(f.root.Optional() + 56) - 0x2000); },
                  false, ImageProblem::BadLayout, ERROR_BAD_EXE_FORMAT,
                  "its SizeOfImage ends before the end of its last section", {"vcinpl.dll"}, kAll,
                  Probe::NotCompared, 0},
        ImageCase{"SectionOffItsAlignment",
                  [](Fixture& f) { f.root.Put32(f.root.Section(1) + 12, f.root.U32(f.root.Section(1) + 12) + 0x10); },
                  false, ImageProblem::BadLayout, ERROR_BAD_EXE_FORMAT, "its section addresses are not in order",
                  {"vcinpl.dll"}, kAll, Probe::NotCompared, 0},
        ImageCase{"FileAlignmentNotAPowerOfTwo", [](Fixture& f) { f.root.Put32(f.root.Optional() + 36, 0x300); },
                  false, ImageProblem::BadLayout, ERROR_BAD_EXE_FORMAT, "its section or file alignment",
                  {"vcinpl.dll"}, kAll, Probe::NotCompared, 0},
        ImageCase{"CutShort", [](Fixture& f) { f.root.Bytes().resize(f.root.Bytes().size() - 0x200); }, false,
                  ImageProblem::BadLayout, ERROR_BAD_EXE_FORMAT, "cut short: a section runs past the end of the file",
                  {"vcinpl.dll"}, kAll, Probe::Refused, 0},
        ImageCase{"LibraryIsAFolder",
                  [](Fixture& f) {
                      f.writeRoot = false;
                      CreateDirectoryA(f.RootPath().c_str(), nullptr);
                  },
                  false, ImageProblem::Folder, ERROR_ACCESS_DENIED, "vcinpl.dll is a folder", {"vcinpl.dll"}, kAll,
                  Probe::Refused, 0},
        ImageCase{"LibraryIsEmpty", [](Fixture& f) { f.root.Bytes().clear(); }, false, ImageProblem::EmptyFile,
                  ERROR_FILE_INVALID, "vcinpl.dll is an empty file", {"vcinpl.dll"}, kAll, Probe::Refused, 0},
        ImageCase{"DependencyIsAFolder",
                  [](Fixture& f) {
                      f.writeHub = false;
                      CreateDirectoryA(f.HubPath().c_str(), nullptr);
                  },
                  false, ImageProblem::Folder, ERROR_ACCESS_DENIED,
                  "vcinpl.dll needs simhub.dll, which is found as a folder", kRootHub, 0, Probe::Refused, 0},
        // An entry forwarded to a function that its library lacks is no entry;
        // the forwarder and its target are named.
        ImageCase{"EntryForwardedNowhere", ForwardChannelOpenNowhere, true, ImageProblem::BadForwarder,
                  ERROR_PROC_NOT_FOUND, "vcinpl.dll forwards canChannelOpen to vcinpl.dll, and vcinpl.dll (",
                  {"vcinpl.dll"}, 1, Probe::LoadsWithMissing, 0},
        ImageCase{"EntryForwardedToAnAbsentLibrary",
                  [](Fixture& f) {
                      ForwardChannelOpenNowhere(f);
                      ForwardChannelOpenTo(f, "vcifw.Open");
                  },
                  true, ImageProblem::BadForwarder, ERROR_MOD_NOT_FOUND,
                  "vcinpl.dll forwards canChannelOpen to vcifw.Open, and vcifw.dll is not found", {"vcinpl.dll"}, 1,
                  Probe::LoadsWithMissing, 0},
        ImageCase{"EntryForwardedToItsHub",
                  [](Fixture& f) {
                      ForwardChannelOpenNowhere(f);
                      ForwardChannelOpenTo(f, "simhub.Opn");
                  },
                  true, ImageProblem::BadForwarder, ERROR_PROC_NOT_FOUND,
                  "forwards canChannelOpen to simhub.Opn, and simhub.dll (", {"vcinpl.dll"}, 1,
                  Probe::LoadsWithMissing, 0},
        ImageCase{"SixteenBitLibrary", SixteenBitLibrary, false, ImageProblem::SixteenBit, ERROR_BAD_EXE_FORMAT,
                  "vcinpl.dll is a 16-bit library (", {"vcinpl.dll"}, kAll, Probe::Refused, 0},
        ImageCase{"ProgramNotALibrary",
                  [](Fixture& f) {
                      f.root.Put16(f.root.Characteristics(),
                                   static_cast<std::uint16_t>(f.root.U16(f.root.Characteristics()) & ~0x2000));
                  },
                  true, ImageProblem::NotDll, 0, "vcinpl.dll is a program (EXE), not a library", {"vcinpl.dll"}, 0,
                  Probe::NotCompared, 0}),
    LabelOf<ImageCase>);

// The first Windows whose system libraries export a function, for the ones
// a vendor library of that age may import; none for any other.
TEST(SystemFunctions, NameTheFirstWindowsThatHasThem)
{
    EXPECT_EQ(FirstWindowsWith("GetTickCount64"), "Windows Vista");
    EXPECT_EQ(FirstWindowsWith("TryAcquireSRWLockExclusive"), "Windows 7");
    EXPECT_EQ(FirstWindowsWith("GetSystemTimePreciseAsFileTime"), "Windows 8");
    EXPECT_EQ(FirstWindowsWith("SetThreadDescription"), "Windows 10, version 1607");
    EXPECT_EQ(FirstWindowsWith("GetTickCount"), "");
    EXPECT_NE(ThisWindowsVersion().find(", build "), std::string::npos);
}

// A hub found first (in the host's folder) that lacks a function vcinpl.dll
// imports, with an intact one later in the search: both are named, and the
// one to remove.
TEST(StaleCopies, TheCopyFoundFirstIsNamedWithTheGoodOneAfterIt)
{
    const std::string folder = ProgramDirectory() + "\\image-stale-" + std::to_string(GetCurrentProcessId());
    const std::string later = folder + "\\later";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(later.c_str(), nullptr);
    PeEdit stale = PeEdit::Load(StandInDirectory() + "\\simhub.dll");
    const std::size_t directory = stale.ExportDirectory();
    const std::size_t names = stale.Offset(stale.U32(directory + 32));
    for (std::uint32_t i = 0; i < stale.U32(directory + 24); ++i) {
        const std::size_t name = stale.Offset(stale.U32(names + 4 * i));
        if (stale.Text(name) == "simhub_library_detach") {
            stale.Rename(name, "simhub_library_detacX");
        }
    }
    ASSERT_TRUE(stale.Save(folder + "\\simhub.dll"));
    ASSERT_TRUE(PeEdit::Load(StandInDirectory() + "\\vcinpl.dll").Save(folder + "\\vcinpl.dll"));
    ASSERT_TRUE(PeEdit::Load(StandInDirectory() + "\\simhub.dll").Save(later + "\\simhub.dll"));

    LoaderSearchContext context = FixtureContext(folder);
    const LibraryImageReport alone = CheckLibraryImage(folder + "\\vcinpl.dll", context, kChannelEntries);
    ASSERT_FALSE(alone.issues.empty());
    EXPECT_EQ(alone.issues.front().problem, ImageProblem::MissingFunction) << alone.issues.front().what;
    context.pathFolders = {later};
    const LibraryImageReport report = CheckLibraryImage(folder + "\\vcinpl.dll", context, kChannelEntries);
    ASSERT_FALSE(report.issues.empty());
    const ImageIssue& first = report.issues.front();
    EXPECT_EQ(first.problem, ImageProblem::StaleCopy) << first.what;
    EXPECT_NE(first.what.find("does not export simhub_library_detach"), std::string::npos) << first.what;
    EXPECT_NE(first.what.find("is a stale copy"), std::string::npos) << first.what;
    EXPECT_EQ(first.fix, "remove the stale copy " + folder + "\\simhub.dll: the loader then finds " + later +
                             "\\simhub.dll");
    for (const std::string& file : {folder + "\\vcinpl.dll", folder + "\\simhub.dll", later + "\\simhub.dll"}) {
        DeleteFileA(file.c_str());
    }
    RemoveDirectoryA(later.c_str());
    RemoveDirectoryA(folder.c_str());
}

// The doctor's own reader agrees: names found through a wrapped Base are
// there, and a function table outside the file is damage, not "all present".
TEST(PeFileExports, FollowTheFunctionTable)
{
    const std::string folder = ProgramDirectory() + "\\image-exports-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\vcinpl.dll";
    PeEdit wrapped = PeEdit::Load(StandInDirectory() + "\\vcinpl.dll");
    wrapped.Put32(wrapped.ExportDirectory() + 16, 0xFFFFFFFF);
    ASSERT_TRUE(wrapped.Save(path));
    const PeFile wrappedFile = ReadPeFile(path);
    EXPECT_EQ(wrappedFile.status, PeStatus::Read);
    for (const char* entry : kChannelEntryNames) {
        EXPECT_TRUE(HasExport(wrappedFile, entry)) << entry;
    }

    PeEdit outside = PeEdit::Load(StandInDirectory() + "\\vcinpl.dll");
    outside.Put32(outside.ExportDirectory() + 28, 0x7FFFFF00);
    ASSERT_TRUE(outside.Save(path));
    const PeFile outsideFile = ReadPeFile(path);
    EXPECT_EQ(outsideFile.status, PeStatus::Damaged);
    EXPECT_TRUE(outsideFile.exports.empty());
    DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());
}

} // namespace
