// Where the image check looks for a library, in the order of the driver's
// LoadLibraryA: the host's folder, the --dll-dir folder, the system folders,
// the current folder (only without a --dll-dir folder), PATH; KnownDLLs from
// the system folder whatever the order says; API sets from the system.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "field/loader/library_image_check.h"
#include "harness/child_process.h"
#include "tests/support/param_names.h"

namespace {

using ::PrintTo;

enum Place : unsigned { kHost = 1, kDllDir = 2, kCurrent = 4, kPath = 8 };

struct SearchCase {
    const char* label;
    const char* name;     // as imported; "<path>" stands for the copy in the PATH folder
    unsigned placed;      // where a file of that name lies
    bool dllDirectory;    // a --dll-dir folder is set
    LibraryOrigin origin;
    unsigned foundIn;     // the place of the file found (0: not one of the four)
};

class SearchOrderTest : public ::testing::TestWithParam<SearchCase> {
protected:
    void SetUp() override
    {
        base_ = ProgramDirectory() + "\\search-order-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        CreateDirectoryA(base_.c_str(), nullptr);
        for (const unsigned place : {kHost, kDllDir, kCurrent, kPath}) {
            CreateDirectoryA(Folder(place).c_str(), nullptr);
        }
    }
    void TearDown() override
    {
        for (const unsigned place : {kHost, kDllDir, kCurrent, kPath}) {
            for (const char* file : {"kvsearch.dll", "kvknown.dll"}) {
                DeleteFileA((Folder(place) + "\\" + file).c_str());
            }
            RemoveDirectoryA(Folder(place).c_str());
        }
        RemoveDirectoryA(base_.c_str());
    }
    std::string Folder(unsigned place) const
    {
        switch (place) {
        case kHost:
            return base_ + "\\host";
        case kDllDir:
            return base_ + "\\dlldir";
        case kCurrent:
            return base_ + "\\current";
        default:
            return base_ + "\\path";
        }
    }

    std::string base_;
    static inline int counter_ = 0;
};

TEST_P(SearchOrderTest, FindsTheCopyTheLoaderTakes)
{
    const SearchCase& c = GetParam();
    std::string fileName = std::string(c.name) == "<path>" ? "kvsearch.dll" : c.name;
    if (fileName.find('.') == std::string::npos) {
        fileName += ".dll";
    }
    for (const unsigned place : {kHost, kDllDir, kCurrent, kPath}) {
        if ((c.placed & place) != 0) {
            std::ofstream(Folder(place) + "\\" + fileName) << "MZ";
        }
    }
    LoaderSearchContext context = SystemSearchContext(Folder(kHost), c.dllDirectory ? Folder(kDllDir) : "");
    context.currentFolder = Folder(kCurrent);
    context.pathFolders = {Folder(kPath)};
    context.knownDlls.push_back("kvknown.dll");
    const std::string name = std::string(c.name) == "<path>" ? Folder(kPath) + "\\kvsearch.dll" : c.name;

    const ResolvedLibrary found = ResolveLibrary(name, context);
    EXPECT_EQ(found.origin, c.origin) << found.path;
    if (c.foundIn != 0) {
        EXPECT_EQ(lstrcmpiA(found.path.c_str(), (Folder(c.foundIn) + "\\kvsearch.dll").c_str()), 0) << found.path;
    }
    if (c.origin == LibraryOrigin::KnownDll) {
        EXPECT_EQ(found.path.rfind(context.systemFolders.front(), 0), 0u) << found.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Order, SearchOrderTest,
    ::testing::Values(
        SearchCase{"HostFolderFirst", "kvsearch.dll", kHost | kDllDir | kPath, true, LibraryOrigin::HostFolder, kHost},
        SearchCase{"DllDirectoryBeforePath", "kvsearch.dll", kDllDir | kCurrent | kPath, true,
                   LibraryOrigin::DllDirectory, kDllDir},
        SearchCase{"CurrentFolderWithoutDllDirectory", "kvsearch.dll", kCurrent | kPath, false,
                   LibraryOrigin::CurrentFolder, kCurrent},
        SearchCase{"CurrentFolderSkippedWithDllDirectory", "kvsearch.dll", kCurrent | kPath, true,
                   LibraryOrigin::PathFolder, kPath},
        SearchCase{"NameWithoutExtensionGetsDll", "kvsearch", kPath, false, LibraryOrigin::PathFolder, kPath},
        SearchCase{"NowhereIsNotFound", "kvsearch.dll", 0, true, LibraryOrigin::NotFound, 0},
        SearchCase{"GivenPathTakenAsItStands", "<path>", kHost | kPath, false, LibraryOrigin::GivenPath, kPath},
        // A KnownDLL comes from the system folder, even with a copy in the host's folder.
        SearchCase{"KnownDllIgnoresTheHostFolder", "kvknown.dll", kHost, false, LibraryOrigin::KnownDll, 0},
        SearchCase{"ApiSetOfTheSystem", "api-ms-win-core-synch-l1-2-0.dll", 0, false, LibraryOrigin::ApiSet, 0},
        SearchCase{"ApiSetTheSystemLacks", "api-ms-win-kovrane-nothing-l1-1-0.dll", 0, false, LibraryOrigin::NotFound,
                   0}),
    LabelOf<SearchCase>);

} // namespace
