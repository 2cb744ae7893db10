// The doctor against real set-ups: folders holding the stand-ins (whole,
// lacking one entry point, cut short, 64-bit, not a library at all) and a
// scratch registry of this process. Each case runs the doctor, then the
// driver itself in the same set-up, and checks that the doctor said what the
// driver then did.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "field/host/doctor.h"
#include "tests/support/param_names.h"
#include "field/host/library_search.h"
#include "field/host/pe_file.h"
#include "driver/export_contract.h"
#include "harness/scratch_registry.h"
#include "harness/child_process.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

class ScratchRegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { scratch_registry::Install(); }
    void TearDown() override { scratch_registry::Remove(); }
};
[[maybe_unused]] ::testing::Environment* const scratchRegistry =
    ::testing::AddGlobalTestEnvironment(new ScratchRegistryEnvironment);


// A minimal PE image of one empty section: enough headers for any reader.
std::vector<char> MinimalImage(std::uint16_t machine, bool pe32Plus)
{
    std::vector<char> image(0x400, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        image[at] = static_cast<char>(v);
        image[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    image[0] = 'M';
    image[1] = 'Z';
    put32(0x3C, 0x40);
    put32(0x40, 0x00004550);
    put16(0x44, machine);
    put16(0x46, 1);                            // one section
    const std::uint16_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
    put16(0x54, optionalSize);
    put16(0x56, 0x2102);                       // a DLL, executable
    const std::size_t optional = 0x58;
    put16(optional, pe32Plus ? 0x20B : 0x10B);
    put32(optional + (pe32Plus ? 108 : 92), 16); // data directories, all empty
    const std::size_t section = optional + optionalSize;
    std::copy_n(".text", 5, image.begin() + static_cast<std::ptrdiff_t>(section));
    put32(section + 8, 0x200);
    put32(section + 12, 0x1000);
    put32(section + 16, 0x200);
    put32(section + 20, 0x200);
    return image;
}

void WriteFile(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// What a folder of libraries holds, as the case builds it.
enum class Lib { None, StandIn, NoEntry, Truncated, Image64, Image32Plain, NotPe };

struct LibrarySetup {
    Lib kind = Lib::None;
    const char* variant = ""; // for NoEntry: the variant folder under sim/variants
};

struct RegistrySetup {
    const char* vcidll = nullptr;   // "VCIDLL"
    bool monitor = false;            // "CANMonitor" 1
    std::uint32_t boardType = 0;     // "Boardtype" in profile 3 when not 0
    bool monitorIn64ViewOnly = false;
};

struct DoctorCase {
    const char* label;
    LibrarySetup channel;
    LibrarySetup hwRegistry;
    LibrarySetup board;
    RegistrySetup registry;
    std::uint32_t rate;
    PredictedPath path;
    bool blocking;
    const char* problem;   // a text that a problem line holds ("" for none expected)
    int driverOpens;       // what the driver's CANOpen returns in the same set-up; -1: not run
    const char* driverUses; // "vcinpl.dll", the board library's file name, or "" for none
};

// The scratch key that stands for the 64-bit view in these tests.
HKEY OpenFake64(HKEY, const char* path)
{
    HKEY key = nullptr;
    const std::string fake = std::string("View64\\") + path;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, fake.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

HKEY OpenDriverView(HKEY root, const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

class DoctorCaseTest : public ::testing::TestWithParam<DoctorCase> {
protected:
    void SetUp() override
    {
        scratch_registry::Clear();
        folder_ = ProgramDirectory() + "\\doctor-case-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(counter_++);
        CreateDirectoryA(folder_.c_str(), nullptr);
    }

    void TearDown() override
    {
        for (const std::string& file : files_) {
            DeleteFileA(file.c_str());
        }
        RemoveDirectoryA(folder_.c_str());
        SetDllDirectoryA(nullptr);
    }

    void Place(const LibrarySetup& setup, const char* fileName, const char* placedName)
    {
        const std::string source = setup.kind == Lib::NoEntry
                                       ? StandInDirectory() + "\\variants\\" + setup.variant + "\\" + fileName
                                       : StandInDirectory() + "\\" + fileName;
        const std::string target = folder_ + "\\" + placedName;
        std::vector<char> bytes;
        switch (setup.kind) {
        case Lib::None:
            return;
        case Lib::StandIn:
        case Lib::NoEntry:
            bytes = ReadFile(source);
            break;
        case Lib::Truncated:
            bytes = ReadFile(source);
            bytes.resize(1000);
            break;
        case Lib::Image64:
            bytes = MinimalImage(0x8664, true);
            break;
        case Lib::Image32Plain:
            bytes = MinimalImage(0x014C, false);
            break;
        case Lib::NotPe:
            bytes.assign(std::begin("this is no library\r\n"), std::end("this is no library\r\n"));
            break;
        }
        ASSERT_FALSE(bytes.empty()) << source;
        WriteFile(target, bytes);
        files_.push_back(target);
    }

    std::string folder_;
    std::vector<std::string> files_;
    static inline int counter_ = 0;
};

TEST_P(DoctorCaseTest, PredictsWhatTheDriverThenDoes)
{
    const DoctorCase& c = GetParam();
    Place(c.channel, "vcinpl.dll", "vcinpl.dll");
    Place(c.hwRegistry, "Xat11reg.dll", "Xat11reg.dll");
    const std::string boardName = c.registry.vcidll != nullptr ? c.registry.vcidll : "VCI11UN6.DLL";
    if (std::string(boardName).find('\\') == std::string::npos) {
        Place(c.board, "VCI11UN6.DLL", boardName.c_str());
    }
    if (c.registry.vcidll != nullptr) {
        scratch_registry::SetText(HKEY_LOCAL_MACHINE, kDriverKey, "VCIDLL", c.registry.vcidll);
    }
    if (c.registry.monitor) {
        scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kDriverKey, "CANMonitor", 1);
    }
    if (c.registry.monitorIn64ViewOnly) {
        scratch_registry::SetNumber(HKEY_CURRENT_USER, "View64\\" + kDriverKey, "CANMonitor", 1);
    }
    if (c.registry.boardType != 0) {
        scratch_registry::SetText(HKEY_CURRENT_USER, kSettingsKey, "HardwareProfile", "3");
        scratch_registry::SetNumber(HKEY_CURRENT_USER, kProfilesPrefix + "3", "Boardtype", c.registry.boardType);
    }

    DoctorOptions options;
    options.driverPath = DriverPath();
    options.dllDir = folder_;
    options.haveRate = true;
    options.rate = c.rate;
    options.views.open = OpenDriverView;
    options.views.open64 = OpenFake64;
    SetDllDirectoryA(folder_.c_str());
    const DoctorReport report = RunDoctor(options);
    EXPECT_EQ(report.prediction.path, c.path) << report.text;
    EXPECT_EQ(report.blocking, c.blocking) << report.text;
    if (c.problem[0] != '\0') {
        EXPECT_NE(report.text.find(c.problem), std::string::npos) << report.text;
    } else {
        EXPECT_EQ(report.text.find("problem:"), std::string::npos) << report.text;
    }
    // Every problem line ends with its fix.
    for (std::size_t at = report.text.find("problem: "); at != std::string::npos;
         at = report.text.find("problem: ", at + 1)) {
        const std::string line = report.text.substr(at, report.text.find('\n', at) - at);
        EXPECT_NE(line.find("; fix: "), std::string::npos) << line;
    }

    if (c.driverOpens < 0) {
        return;
    }
    // The driver in the same set-up, loaded afresh so that it starts from
    // its state at load.
    const HMODULE driver = LoadLibraryA(DriverPath().c_str());
    ASSERT_NE(driver, nullptr);
    DriverExports api;
    ASSERT_TRUE(LookUpDriverExports(driver, api));
    const int opened = api.open(c.rate);
    const std::string channelInUse = LoadedModulePath("vcinpl.dll");
    const std::string boardInUse = LoadedModulePath(boardName.c_str());
    api.close();
    FreeLibrary(driver);
    EXPECT_EQ(opened, c.driverOpens) << report.text;
    const std::string uses = !channelInUse.empty() ? "vcinpl.dll" : (!boardInUse.empty() ? boardName : "");
    EXPECT_EQ(uses, c.driverUses) << report.text;
    if (c.path == PredictedPath::Board && opened == 1) {
        EXPECT_EQ(lstrcmpiA(boardInUse.c_str(), report.prediction.boardLibrary.c_str()), 0)
            << boardInUse << " / " << report.prediction.boardLibrary;
    }
}

constexpr LibrarySetup kNone{};
constexpr LibrarySetup kStandIn{Lib::StandIn, ""};

INSTANTIATE_TEST_SUITE_P(
    Setups, DoctorCaseTest,
    ::testing::Values(
        DoctorCase{"AllStandInsFromDllDir", kStandIn, kStandIn, kStandIn, {}, 125, PredictedPath::ChannelFirst, false,
                   "", 1, "vcinpl.dll"},
        DoctorCase{"NoVendorLibrary", kNone, kNone, kNone, {}, 125, PredictedPath::BoardBlocked, true,
                   "problem: the board library 'VCI11UN6.DLL' is not found", 0, ""},
        DoctorCase{"ChannelLibraryHidden", kNone, kNone, kStandIn, {}, 125, PredictedPath::Board, false, "", 1,
                   "VCI11UN6.DLL"},
        DoctorCase{"BoardType100", kNone, kNone, kStandIn, {nullptr, false, 100}, 125, PredictedPath::BoardBlocked,
                   true, "problem: board type 100 in profile 3: the driver will show the profile error box", 0, ""},
        DoctorCase{"VcidllNamesAMissingFile", kNone, kNone, kNone, {"MISSING.DLL"}, 125, PredictedPath::BoardBlocked,
                   true, "problem: the board library 'MISSING.DLL' that VCIDLL names is not found", 0, ""},
        DoctorCase{"VcidllNamesARenamedLibrary", kNone, kNone, kStandIn, {"BOARD2.DLL"}, 250, PredictedPath::Board,
                   false, "", 1, "BOARD2.DLL"},
        DoctorCase{"BoardRateOutsideItsTable", kNone, kNone, kStandIn, {}, 800, PredictedPath::Board, false,
                   "problem: the board path has no timing for 800 kbit/s: its controller runs at the 500 kbit/s "
                   "timing",
                   1, "VCI11UN6.DLL"},
        DoctorCase{"ChannelLibrary64Bit", {Lib::Image64, ""}, kNone, kStandIn, {}, 125, PredictedPath::Board, false,
                   "is built for x64 (64-bit); the 32-bit driver cannot load it", 1, "VCI11UN6.DLL"},
        DoctorCase{"ChannelLibraryCutShort", {Lib::Truncated, ""}, kNone, kStandIn, {}, 125, PredictedPath::Board,
                   false, "is damaged: it is cut short", 1, "VCI11UN6.DLL"},
        DoctorCase{"ChannelLibraryNotPe", {Lib::NotPe, ""}, kNone, kStandIn, {}, 125, PredictedPath::Board, false,
                   "it does not begin with the MZ header", 1, "VCI11UN6.DLL"},
        DoctorCase{"BoardLibrary64Bit", kNone, kNone, {Lib::Image64, ""}, {}, 125, PredictedPath::BoardBlocked, true,
                   "problem: the board library 'VCI11UN6.DLL' cannot be loaded", 0, ""},
        DoctorCase{"ChannelLibraryLacksACalledEntry", {Lib::NoEntry, "vcinpl-no-canChannelOpen"}, kNone, kStandIn, {},
                   125, PredictedPath::ChannelFails, true, "lacks canChannelOpen: CANOpen returns 0", 0, "vcinpl.dll"},
        DoctorCase{"HwRegistryLacksOneEntryMonitorOff", kNone, {Lib::NoEntry, "xat11reg-no-XAT_GetConfig"}, kStandIn,
                   {}, 125, PredictedPath::Board, false, "binding gives code -16; with CANMonitor clear", 1,
                   "VCI11UN6.DLL"},
        DoctorCase{"HwRegistryLacksOneEntryMonitorOn", kNone, {Lib::NoEntry, "xat11reg-no-XAT_GetNewCardType"},
                   kStandIn, {nullptr, true}, 125, PredictedPath::Board, true,
                   "binding gives code -11; with CANMonitor set, every CANOpen after the first shows the box "
                   "\"Fehler -11 beim Laden der Dll !\"",
                   1, "VCI11UN6.DLL"},
        DoctorCase{"HwRegistryLacksItsVersionCheck", kNone, {Lib::NoEntry, "xat11reg-no-XAT_CheckProductVersion"},
                   kStandIn, {nullptr, false, 100}, 125, PredictedPath::BoardBlocked, true,
                   "board type 100 in profile 3", 0, ""},
        DoctorCase{"StandInBesideAVendorLibrary", kNone, {Lib::Image32Plain, ""}, kStandIn, {}, 125,
                   PredictedPath::Board, false, "stand-in", -1, ""},
        DoctorCase{"MonitorOnlyIn64BitView", kNone, kNone, kStandIn, {nullptr, false, 0, true}, 125,
                   PredictedPath::Board, false,
                   "\"CANMonitor\" exists only in the 64-bit registry view, which the 32-bit driver cannot see", 1,
                   "VCI11UN6.DLL"}),
    LabelOf<DoctorCase>);

// Registry values of every wrong type and size: the line that says what the
// driver makes of each.
struct ValueCase {
    const char* label;
    bool machine; // HKEY_LOCAL_MACHINE driver key, else the tool suite's settings or profile key
    const char* value;
    DWORD type;
    std::vector<std::uint8_t> data;
    const char* expected;
};

class DoctorValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DoctorValueTest, SaysWhatTheDriverTakes)
{
    scratch_registry::Clear();
    const ValueCase& c = GetParam();
    scratch_registry::SetText(HKEY_CURRENT_USER, kSettingsKey, "HardwareProfile", "3");
    const std::string key = c.machine                                     ? kDriverKey
                            : std::string(c.value) == "HardwareProfile" ? kSettingsKey
                                                                        : kProfilesPrefix + "3";
    scratch_registry::SetBytes(c.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, c.value, c.data.data(),
                               static_cast<DWORD>(c.data.size()), c.type);
    DoctorOptions options;
    options.driverPath = DriverPath();
    options.dllDir = StandInDirectory();
    options.views.open = OpenDriverView;
    const DoctorReport report = RunDoctor(options);
    EXPECT_NE(report.text.find(c.expected), std::string::npos) << report.text;
}

std::vector<std::uint8_t> Text(const std::string& text, bool terminated = true)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (terminated) {
        bytes.push_back(0);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Values, DoctorValueTest,
    ::testing::Values(
        ValueCase{"VcidllAsDword", true, "VCIDLL", REG_DWORD, {0x41, 0, 0, 0},
                  "\"VCIDLL\" is REG_DWORD; the driver takes its bytes as the text \"A\"; fix: store it as REG_SZ"},
        ValueCase{"VcidllUnterminated", true, "VCIDLL", REG_BINARY, Text(std::string(255, 'A'), false),
                  "has no terminating NUL within 255 bytes; fix: store it as REG_SZ of at most 254 characters"},
        ValueCase{"VcidllTooLong", true, "VCIDLL", REG_SZ, Text(std::string(300, 'B')),
                  "is 301 bytes long, more than the driver's 255"},
        ValueCase{"VcidllExpandable", true, "VCIDLL", REG_EXPAND_SZ, Text("%SystemRoot%\\X.DLL"),
                  "is REG_EXPAND_SZ; the driver takes its bytes as the text \"%SystemRoot%\\X.DLL\""},
        ValueCase{"MonitorAsText", true, "CANMonitor", REG_SZ, Text("1"),
                  "\"CANMonitor\" is REG_SZ of 2 bytes, which the driver ignores; fix: store it as REG_DWORD"},
        ValueCase{"MonitorAsQword", true, "CANMonitor", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0},
                  "\"CANMonitor\" is REG_QWORD of 8 bytes, which the driver ignores"},
        ValueCase{"MonitorAsBinary", true, "CANMonitor", REG_BINARY, {1, 0, 0, 0},
                  "\"CANMonitor\" is REG_BINARY; the driver takes its 4 bytes as the number 1 (0x1)"},
        ValueCase{"BoardTypeAsText", false, "Boardtype", REG_SZ, Text("100"),
                  "\"Boardtype\" is REG_SZ; the driver takes its 4 bytes as the number 3158065 (0x303031)"},
        ValueCase{"IrqEmpty", false, "IRQ", REG_BINARY, {},
                  "\"IRQ\" is REG_BINARY of 0 bytes, which the driver ignores"},
        ValueCase{"ProfileAsDword", false, "HardwareProfile", REG_DWORD, {3, 0, 0, 0}, "the driver takes \"\\x03\""}),
    LabelOf<ValueCase>);

// The version resources: KOVRANE.dll and every program carry the project's
// version; the stand-ins carry their mark, the driver does not.
TEST(VersionResources, EveryFileCarriesTheVersionAndTheStandInsTheirMark)
{
    struct File {
        std::string path;
        bool standIn;
    };
    const std::vector<File> files{
        {ProgramDirectory() + "\\KOVRANE.dll", false},
        {ProgramDirectory() + "\\kovrane-host.exe", false},
        {ProgramDirectory() + "\\kovrane-trace.exe", false},
        {StandInDirectory() + "\\kovrane-node.exe", false},
        {StandInDirectory() + "\\kovrane-buslog.exe", false},
        {StandInDirectory() + "\\vcinpl.dll", true},
        {StandInDirectory() + "\\Xat11reg.dll", true},
        {StandInDirectory() + "\\VCI11UN6.DLL", true},
        {StandInDirectory() + "\\variants\\vcinpl-no-vciInitialize\\vcinpl.dll", true},
    };
    for (const File& file : files) {
        const PeFile pe = ReadPeFile(file.path);
        EXPECT_EQ(pe.status, PeStatus::Read) << file.path;
        EXPECT_TRUE(pe.hasVersion) << file.path;
        EXPECT_EQ(VersionText(pe), "1.0.0.0") << file.path;
        EXPECT_FALSE(pe.description.empty()) << file.path;
        EXPECT_EQ(pe.standIn, file.standIn) << file.path;
        EXPECT_EQ(pe.machine, kMachineI386) << file.path;
    }
    const PeFile driver = ReadPeFile(ProgramDirectory() + "\\KOVRANE.dll");
    for (const ExportEntry& entry : kDriverExports) {
        EXPECT_EQ(ExportOrdinal(driver, std::string(entry.name)), entry.ordinal) << entry.name;
    }
}

// Damaged files of every kind: cut short at many lengths, or with bytes
// changed anywhere. Reading them never crashes, and every one that is not a
// whole image says what is wrong with it.
TEST(PeFileReading, SurvivesEveryCutAndChangedByte)
{
    const std::vector<char> whole = ReadFile(StandInDirectory() + "\\vcinpl.dll");
    ASSERT_GT(whole.size(), 4096u);
    const std::string path = ProgramDirectory() + "\\damaged-" + std::to_string(GetCurrentProcessId()) + ".dll";
    for (std::size_t length = 0; length < whole.size(); length += 97) {
        WriteFile(path, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        const PeFile file = ReadPeFile(path);
        EXPECT_NE(file.status, PeStatus::Read) << length;
        EXPECT_FALSE(file.damage.empty()) << length;
    }
    std::uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<char> changed = whole;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Most changes hit the headers, where a reader goes astray.
            const std::size_t span = (seed >> 8) % 4 == 0 ? changed.size() : 1024;
            changed[(seed >> 12) % span] = static_cast<char>(seed >> 24);
        }
        WriteFile(path, changed);
        const PeFile file = ReadPeFile(path);
        EXPECT_TRUE(file.status == PeStatus::Read || !file.damage.empty()) << round;
    }
    DeleteFileA(path.c_str());
}

} // namespace
