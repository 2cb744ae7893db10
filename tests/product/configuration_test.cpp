// Board-path configuration as CANOpen takes it from the registry: the tool
// suite's hardware profile, the host's driver key, the board-type rules and
// the profile error box. The effects are seen in what the board library is
// asked to do (VCI_PrepareBoard), which file is loaded as the board library,
// the trace, and a log of the driver's own registry calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/param_names.h"
#include "harness/import_patch.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

namespace {

constexpr std::uint32_t kRate = 125;
constexpr char kProfileBoxText[] =
    "Wrong Settings in Registry_Key : HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\";
constexpr char kNoCancelBoardLibrary[] = "VCI11UN6_NOCANCEL.DLL";

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

// ---------------------------------------------------------------------------
// The driver's registry calls, as it makes them through its import table.
namespace registry_log {

using OpenFn = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using QueryFn = LSTATUS(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using CloseFn = LSTATUS(WINAPI*)(HKEY);

struct KeyOpen {
    DWORD options;
    REGSAM access;
};

OpenFn realOpen = nullptr;
QueryFn realQuery = nullptr;
CloseFn realClose = nullptr;
std::vector<std::string> events;
std::vector<KeyOpen> opens;
std::map<HKEY, std::string> openKeys;
bool typeAsked = false;

std::string RootName(HKEY root)
{
    if (root == HKEY_CURRENT_USER) {
        return "HKCU";
    }
    if (root == HKEY_LOCAL_MACHINE) {
        return "HKLM";
    }
    return "other root";
}

LSTATUS WINAPI Open(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY result)
{
    const LSTATUS status = realOpen(root, path, options, access, result);
    const std::string name = RootName(root) + "\\" + (path != nullptr ? path : "");
    opens.push_back({options, access});
    if (status == ERROR_SUCCESS) {
        events.push_back("open " + name);
        openKeys[*result] = name;
    } else {
        events.push_back("open " + name + " (missing)");
    }
    return status;
}

LSTATUS WINAPI Query(HKEY key, LPCSTR value, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    const auto found = openKeys.find(key);
    const std::string keyName = found != openKeys.end() ? found->second : "unknown key";
    events.push_back("query " + keyName + " : " + (value != nullptr ? value : "") + " size " +
                     std::to_string(size != nullptr ? *size : 0));
    typeAsked = typeAsked || type != nullptr;
    return realQuery(key, value, reserved, type, data, size);
}

LSTATUS WINAPI Close(HKEY key)
{
    const auto found = openKeys.find(key);
    events.push_back("close " + (found != openKeys.end() ? found->second : std::string("unknown key")));
    if (found != openKeys.end()) {
        openKeys.erase(found);
    }
    return realClose(key);
}

void Install(HMODULE driver)
{
    events.clear();
    opens.clear();
    openKeys.clear();
    typeAsked = false;
    realOpen = reinterpret_cast<OpenFn>(PatchImport(driver, "ADVAPI32.dll", "RegOpenKeyExA",
                                                    reinterpret_cast<void*>(&Open)));
    realQuery = reinterpret_cast<QueryFn>(PatchImport(driver, "ADVAPI32.dll", "RegQueryValueExA",
                                                      reinterpret_cast<void*>(&Query)));
    realClose = reinterpret_cast<CloseFn>(PatchImport(driver, "ADVAPI32.dll", "RegCloseKey",
                                                      reinterpret_cast<void*>(&Close)));
}

bool Installed()
{
    return realOpen != nullptr && realQuery != nullptr && realClose != nullptr;
}

bool Queried(const std::string& valueName)
{
    for (const std::string& event : events) {
        if (event.rfind("query ", 0) == 0 && event.find(" : " + valueName + " size") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace registry_log

// ---------------------------------------------------------------------------

struct PrepareArgs {
    std::uint32_t boardType;
    std::uint32_t location;
    std::uint32_t irq;
    bool operator==(const PrepareArgs&) const = default;
};

void PrintTo(const PrepareArgs& args, std::ostream* out)
{
    char text[96];
    std::snprintf(text, sizeof text, "{boardType %u, location 0x%X, irq %u}", args.boardType, args.location,
                  args.irq);
    *out << text;
}

// What the last VCI_PrepareBoard call was given: board type, the low 16 bits
// of the location and the low 8 bits of the interrupt.
std::optional<PrepareArgs> LastPrepare()
{
    const std::vector<SimCall> calls = CallsNamed("VCI_PrepareBoard");
    if (calls.empty()) {
        return std::nullopt;
    }
    const SimCall& call = calls.back();
    return PrepareArgs{call.args[0], call.args[1] & 0xFFFF, call.args[2] & 0xFF};
}

std::string ProfileKey(const std::string& profile)
{
    return kToolProfilesPrefix + profile;
}

void SetProfileNumber(const std::string& profile, const char* name, std::uint32_t value)
{
    scratch_registry::SetNumber(HKEY_CURRENT_USER, ProfileKey(profile), name, value);
}

void SetDriverText(const char* name, const std::string& text)
{
    scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, name, text);
}

std::string FullPath(const std::string& path)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// A path to the stand-in board library without the cancel entry, spelled
// with "." steps so that it is exactly `length` characters long.
std::string PaddedBoardLibraryPath(std::size_t length)
{
    std::string folder = FullPath(StandInDirectory());
    const std::string file = std::string("\\") + kNoCancelBoardLibrary;
    if ((length - folder.size() - file.size()) % 2 != 0) {
        folder += "\\..\\sim"; // an odd number of characters, same folder
    }
    while (folder.size() + file.size() < length) {
        folder += "\\.";
    }
    return folder + file;
}

// Which of the two board stand-ins the open line runs on, told apart by what
// CANClose asks of it: VCI11UN6_NOCANCEL.DLL lacks VCI_CancelBoard alone.
std::string CloseAndNameBoardLibrary(DriverExports& api)
{
    const std::size_t cancelsBefore = CallsNamed("VCI_CancelBoard").size();
    api.close();
    return CallsNamed("VCI_CancelBoard").size() > cancelsBefore ? "VCI11UN6.DLL" : kNoCancelBoardLibrary;
}

bool Traces(DriverExports& api)
{
    debug_output::Clear();
    const std::uint8_t byte = 0x5A;
    api.send(0x100, 1, &byte);
    return !debug_output::Writes().empty();
}

// The board path with the profile as the configuration source: neither the
// channel library nor the hardware-registry library loads.
class ConfigurationTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
        registry_log::Install(driver);
        ASSERT_TRUE(registry_log::Installed());
    }

    // The line is closed, so that no board library stays loaded in the
    // test process.
    void TearDown() override
    {
        if (driver != nullptr) {
            api.close();
        }
        DriverTest::TearDown();
    }
};

TEST_F(ConfigurationTest, EmptyRegistryGivesTheDefaults)
{
    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(LastPrepare(), (PrepareArgs{1, 0xD000, 11}));
    EXPECT_FALSE(Traces(api)) << "the monitor switch is off by default";
    EXPECT_TRUE(message_boxes::Shown().empty());
    const std::vector<std::string> reads = registry_log::events;
    EXPECT_EQ(CloseAndNameBoardLibrary(api), "VCI11UN6.DLL");
    EXPECT_EQ(reads, (std::vector<std::string>{
                         "open HKCU\\" + kToolSettingsKey + " (missing)",
                         "open HKCU\\" + ProfileKey("0") + " (missing)",
                         "open HKLM\\" + kHostDriverKey + " (missing)",
                         "open HKLM\\" + kHostDriverKey + " (missing)",
                     }));
}

TEST_F(ConfigurationTest, ReadsTheSixValuesInOrderWithTheirSizes)
{
    scratch_registry::CreateKey(HKEY_CURRENT_USER, kToolSettingsKey);
    scratch_registry::CreateKey(HKEY_CURRENT_USER, ProfileKey("0"));
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHostDriverKey);
    // A number of the wrong size leaves its size changed by the query; the
    // next query must again be given 4.
    const std::uint16_t shortNumber = 3;
    scratch_registry::SetBytes(HKEY_CURRENT_USER, ProfileKey("0"), "Boardtype", &shortNumber, sizeof shortNumber,
                               REG_BINARY);

    ASSERT_EQ(Open(kRate), 1);

    const std::string settings = "HKCU\\" + kToolSettingsKey;
    const std::string profile = "HKCU\\" + ProfileKey("0");
    const std::string host = "HKLM\\" + kHostDriverKey;
    EXPECT_EQ(registry_log::events, (std::vector<std::string>{
                                        "open " + settings,
                                        "query " + settings + " : HardwareProfile size 80",
                                        "close " + settings,
                                        "open " + profile,
                                        "query " + profile + " : Boardtype size 4",
                                        "query " + profile + " : Location size 4",
                                        "query " + profile + " : IRQ size 4",
                                        "close " + profile,
                                        "open " + host,
                                        "query " + host + " : VCIDLL size 255",
                                        "close " + host,
                                        "open " + host,
                                        "query " + host + " : CANMonitor size 4",
                                        "close " + host,
                                    }));
    for (const registry_log::KeyOpen& open : registry_log::opens) {
        EXPECT_EQ(open.options, 0u);
        EXPECT_EQ(open.access, static_cast<REGSAM>(0x19));
    }
    EXPECT_FALSE(registry_log::typeAsked) << "the registry type is not asked for";
    EXPECT_EQ(LastPrepare(), (PrepareArgs{1, 0xD000, 11}));
}

TEST_F(ConfigurationTest, ProfileTextChoosesItsKey)
{
    scratch_registry::SetText(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", "3");
    SetProfileNumber("0", "Boardtype", 2);
    SetProfileNumber("0", "IRQ", 4);
    SetProfileNumber("3", "Boardtype", 5);
    SetProfileNumber("3", "Location", 0x12300); // the board is given the low 16 bits
    SetProfileNumber("3", "IRQ", 0x107);        // and the low 8 bits

    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(LastPrepare(), (PrepareArgs{5, 0x2300, 7}));
}

TEST_F(ConfigurationTest, BoardLocationRuleRunsAfterTheReadsAndItsZeroIsKept)
{
    SetProfileNumber("0", "Boardtype", 8);
    SetProfileNumber("0", "Location", 0xC800);
    SetProfileNumber("0", "IRQ", 10);
    ASSERT_EQ(Open(kRate), 1);
    EXPECT_EQ(LastPrepare(), (PrepareArgs{8, 0, 10}));
    Close();

    // A later profile without "Location" or "IRQ" finds the values left by the
    // call before.
    scratch_registry::Clear();
    SetProfileNumber("0", "Boardtype", 2);
    ASSERT_EQ(Open(kRate), 1);
    EXPECT_EQ(LastPrepare(), (PrepareArgs{2, 0, 10}));
}

struct LocationRuleCase {
    std::uint32_t boardType;
    std::uint32_t expectedLocation;
};

void PrintTo(const LocationRuleCase& row, std::ostream* out)
{
    *out << "board type " << row.boardType;
}

class BoardLocationRuleTest : public ConfigurationTest, public ::testing::WithParamInterface<LocationRuleCase> {};

TEST_P(BoardLocationRuleTest, OnlyTypesSevenToNineZeroTheLocation)
{
    SetProfileNumber("0", "Boardtype", GetParam().boardType);
    SetProfileNumber("0", "Location", 0xC800);

    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(LastPrepare(), (PrepareArgs{GetParam().boardType, GetParam().expectedLocation, 11}));
}

INSTANTIATE_TEST_SUITE_P(BoardTypes, BoardLocationRuleTest,
                         ::testing::Values(LocationRuleCase{6, 0xC800}, LocationRuleCase{7, 0},
                                           LocationRuleCase{8, 0}, LocationRuleCase{9, 0},
                                           LocationRuleCase{10, 0xC800}),
                         [](const ::testing::TestParamInfo<LocationRuleCase>& row) {
                             return "Type" + std::to_string(row.param.boardType);
                         });

TEST_F(ConfigurationTest, BoardType100ShowsTheProfileBoxAndStopsBeforeTheDriverSettings)
{
    SetProfileNumber("0", "Boardtype", 100);
    SetDriverText("VCIDLL", FullPath(StandInDirectory() + "\\" + kNoCancelBoardLibrary));
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);

    EXPECT_EQ(Open(kRate), 0);

    ASSERT_EQ(message_boxes::Shown().size(), 1u);
    const MessageBoxCall& box = message_boxes::Shown()[0];
    EXPECT_EQ(box.text, kProfileBoxText);
    EXPECT_EQ(box.caption, "KOVRANE");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.style, 0x2010u);
    EXPECT_FALSE(registry_log::Queried("VCIDLL"));
    EXPECT_FALSE(registry_log::Queried("CANMonitor"));
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 0);
    EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);

    // Nothing is remembered: the next CANOpen reads the profile again and
    // shows the box again.
    registry_log::events.clear();
    EXPECT_EQ(Open(kRate), 0);
    EXPECT_EQ(message_boxes::Shown().size(), 2u);
    EXPECT_TRUE(registry_log::Queried("Boardtype"));
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 0);
}

TEST_F(ConfigurationTest, StopAtTheProfileBoxLeavesTheMonitorSwitchAsItWas)
{
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);
    ASSERT_EQ(Open(kRate), 1);

    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 0);
    SetProfileNumber("0", "Boardtype", 100);
    EXPECT_EQ(Open(kRate), 0);

    // The board library of the first CANOpen is still loaded, and the switch
    // still on.
    EXPECT_TRUE(Traces(api));
}

TEST_F(ConfigurationTest, WithChannelActiveNoSourceIsReadButTheDriverSettingsAre)
{
    // A channel open leaves channelActive set after its CANClose.
    simhub_set_present(SIM_LIB_CHANNEL, 1);
    ASSERT_EQ(Open(kRate), 1);
    ASSERT_TRUE(simhub_library_loaded(SIM_LIB_CHANNEL));
    Close();
    ASSERT_FALSE(simhub_library_loaded(SIM_LIB_CHANNEL));

    simhub_set_present(SIM_LIB_CHANNEL, 0);
    simhub_set_present(SIM_LIB_HW_REGISTRY, 1);
    SetProfileNumber("0", "Boardtype", 8);
    SetProfileNumber("0", "Location", 0x300);
    SetProfileNumber("0", "IRQ", 5);
    scratch_registry::SetText(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", "0");
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHostDriverKey);
    registry_log::events.clear();

    EXPECT_EQ(Open(kRate), 1);

    EXPECT_EQ(LastPrepare(), (PrepareArgs{1, 0xD000, 11}));
    EXPECT_TRUE(CallsNamed("VCI2_PrepareBoard").empty());
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY) + simhub_library_refused_count(SIM_LIB_HW_REGISTRY), 0)
        << "the hardware-registry library is not tried";
    const std::string host = "HKLM\\" + kHostDriverKey;
    EXPECT_EQ(registry_log::events, (std::vector<std::string>{
                                        "open " + host,
                                        "query " + host + " : VCIDLL size 255",
                                        "close " + host,
                                        "open " + host,
                                        "query " + host + " : CANMonitor size 4",
                                        "close " + host,
                                    }));
}

// ---------------------------------------------------------------------------
// Values of other sizes and layouts. The registry type is never looked at: a
// number is taken when its data is exactly 4 bytes, a text when it fits its
// buffer with its terminator.

struct RawValue {
    std::vector<std::uint8_t> bytes;
    DWORD type;
};

RawValue Text(const std::string& text, DWORD type = REG_SZ)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return {bytes, type};
}

RawValue Unterminated(const std::string& text)
{
    return {std::vector<std::uint8_t>(text.begin(), text.end()), REG_BINARY};
}

void SetRaw(HKEY root, const std::string& path, const char* name, const RawValue& value)
{
    scratch_registry::SetBytes(root, path, name, value.bytes.data(), static_cast<DWORD>(value.bytes.size()),
                               value.type);
}

struct ProfileTextCase {
    const char* label;
    RawValue value;
    std::string chosenProfile;
};

class ProfileTextTest : public ConfigurationTest, public ::testing::WithParamInterface<ProfileTextCase> {};

TEST_P(ProfileTextTest, ChoosesTheKeyOrKeepsTheDefault)
{
    const ProfileTextCase& row = GetParam();
    SetRaw(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", row.value);
    SetProfileNumber("0", "Boardtype", 2);
    if (row.chosenProfile != "0") {
        SetProfileNumber(row.chosenProfile, "Boardtype", 6);
    }

    ASSERT_EQ(Open(kRate), 1);

    ASSERT_TRUE(LastPrepare().has_value());
    EXPECT_EQ(LastPrepare()->boardType, row.chosenProfile == "0" ? 2u : 6u);
}

const std::string k79 = std::string(79, 'P');
const std::string k80 = std::string(80, 'P');

INSTANTIATE_TEST_SUITE_P(
    Values, ProfileTextTest,
    ::testing::Values(ProfileTextCase{"Text", Text("3"), "3"}, ProfileTextCase{"Longest", Text(k79), k79},
                      ProfileTextCase{"TooLong", Text(k80), "0"},
                      ProfileTextCase{"UnterminatedShort", Unterminated("3"), "3"},
                      ProfileTextCase{"UnterminatedLongest", Unterminated(k79), k79},
                      ProfileTextCase{"UnterminatedFull", Unterminated(k80), "0"}),
    LabelOf<ProfileTextCase>);

struct BoardTypeValueCase {
    const char* label;
    RawValue value;
    std::uint32_t expectedBoardType;
};

class BoardTypeValueTest : public ConfigurationTest, public ::testing::WithParamInterface<BoardTypeValueCase> {};

TEST_P(BoardTypeValueTest, TakesExactlyFourBytes)
{
    SetRaw(HKEY_CURRENT_USER, ProfileKey("0"), "Boardtype", GetParam().value);

    ASSERT_EQ(Open(kRate), 1);

    ASSERT_TRUE(LastPrepare().has_value());
    EXPECT_EQ(LastPrepare()->boardType, GetParam().expectedBoardType);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BoardTypeValueTest,
    ::testing::Values(BoardTypeValueCase{"Dword", {{5, 0, 0, 0}, REG_DWORD}, 5},
                      BoardTypeValueCase{"FourBinaryBytes", {{5, 0, 0, 0}, REG_BINARY}, 5},
                      BoardTypeValueCase{"TwoBytes", {{5, 0}, REG_BINARY}, 1},
                      BoardTypeValueCase{"Qword", {{5, 0, 0, 0, 0, 0, 0, 0}, REG_QWORD}, 1},
                      BoardTypeValueCase{"Text", Text("5"), 1}),
    LabelOf<BoardTypeValueCase>);

struct BoardLibraryNameCase {
    const char* label;
    RawValue value;
    const char* expectedLibrary; // null: no board library loads and CANOpen gives 0
};

class BoardLibraryNameTest : public ConfigurationTest,
                             public ::testing::WithParamInterface<BoardLibraryNameCase> {};

TEST_P(BoardLibraryNameTest, LoadsTheNamedFileOrTheDefault)
{
    const BoardLibraryNameCase& row = GetParam();
    SetRaw(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", row.value);

    const int opened = Open(kRate);

    if (row.expectedLibrary == nullptr) {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
        return;
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(CloseAndNameBoardLibrary(api), row.expectedLibrary);
}

constexpr char kDefaultLibrary[] = "VCI11UN6.DLL";

INSTANTIATE_TEST_SUITE_P(
    Values, BoardLibraryNameTest,
    ::testing::Values(
        BoardLibraryNameCase{"PlainName", Text(kNoCancelBoardLibrary), kNoCancelBoardLibrary},
        BoardLibraryNameCase{"FullPath", Text(PaddedBoardLibraryPath(120)), kNoCancelBoardLibrary},
        BoardLibraryNameCase{"Longest", Text(PaddedBoardLibraryPath(254)), kNoCancelBoardLibrary},
        BoardLibraryNameCase{"TooLongKeepsTheDefault", Text(PaddedBoardLibraryPath(255)), kDefaultLibrary},
        BoardLibraryNameCase{"Unterminated", Unterminated(PaddedBoardLibraryPath(120)), kNoCancelBoardLibrary},
        BoardLibraryNameCase{"UnterminatedLongest", Unterminated(PaddedBoardLibraryPath(254)),
                             kNoCancelBoardLibrary},
        BoardLibraryNameCase{"UnterminatedFullKeepsTheDefault", Unterminated(PaddedBoardLibraryPath(255)),
                             kDefaultLibrary},
        BoardLibraryNameCase{"NamesNothing", Text("NOSUCHBOARD.DLL"), nullptr}),
    LabelOf<BoardLibraryNameCase>);

struct MonitorCase {
    const char* label;
    std::optional<RawValue> value;
    bool tracing;
};

class MonitorSwitchTest : public ConfigurationTest, public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(MonitorSwitchTest, IsOnForAnyNonZeroNumber)
{
    if (GetParam().value.has_value()) {
        SetRaw(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", *GetParam().value);
    }
    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(Traces(api), GetParam().tracing);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MonitorSwitchTest,
    ::testing::Values(MonitorCase{"Missing", std::nullopt, false},
                      MonitorCase{"Zero", RawValue{{0, 0, 0, 0}, REG_DWORD}, false},
                      MonitorCase{"One", RawValue{{1, 0, 0, 0}, REG_DWORD}, true},
                      MonitorCase{"Five", RawValue{{5, 0, 0, 0}, REG_DWORD}, true},
                      MonitorCase{"HighBitOnly", RawValue{{0, 0, 0, 0x80}, REG_DWORD}, true},
                      MonitorCase{"TwoBytes", RawValue{{1, 0}, REG_BINARY}, false},
                      MonitorCase{"Qword", RawValue{{1, 0, 0, 0, 0, 0, 0, 0}, REG_QWORD}, false},
                      MonitorCase{"Text", Text("1"), false}),
    LabelOf<MonitorCase>);

} // namespace
