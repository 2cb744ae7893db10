// The hardware-registry source of the board path: Xat11reg.dll is loaded and
// its version checked, its 23 entry points bound group by group, the default
// hardware entry and its record read while "Software\IXXAT\HW" exists, and the
// library freed again before CANOpen goes on. The board is then prepared with
// VCI2_PrepareBoard; a binding failure shows its box only while an earlier
// CANOpen switched the monitor on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

constexpr std::uint32_t kRate = 500;

// The entry points in the order that binding looks them up, and what binding
// returns when the library lacks one.
struct RegistryEntry {
    const char* name;
    std::int32_t failureCode;
};

constexpr std::array<RegistryEntry, 23> kEntries{{
    {"XAT_GetXatRegKey", -1},        {"XAT_GetRegKeyFromHwEntry", -2}, {"XAT_CreateNewHwEntry", -3},
    {"XAT_DeleteHwEntry", -4},       {"XAT_FindHwEntry", -5},          {"XAT_EnumHwEntry", -6},
    {"XAT_GetHwEntryVar", -7},       {"XAT_SetHwEntryVarString", -8}, {"XAT_SetHwEntryVarDWORD", -9},
    {"XAT_SetDefaultHwEntry", -10},  {"XAT_GetDefaultHwEntry", -11},  {"XAT_GetNewCardType", -11},
    {"XAT_RegisterServer", -12},     {"XAT_UnregisterServer", -13},   {"XAT_SelectHardware", -14},
    {"XAT_InstallHardware", -15},    {"XAT_GetConfig", -16},          {"XAT_SetPCMCIASettings", -17},
    {"XAT_Get_LPT_Info", -18},       {"XAT_Get_COM_Info", -19},       {"XAT_SetISASettings", -20},
    {"XAT_DelISASettings", -21},     {"XAT_CleanPCMCIASettings", -22},
}};

constexpr char kProfileBoxText[] =
    "Wrong Settings in Registry_Key : HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\";

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

// The names the driver looks up with GetProcAddress in the hardware-registry
// library, in order.
namespace lookups {

using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFn realGetProcAddress = nullptr;
std::vector<std::string> names;

FARPROC WINAPI Record(HMODULE module, LPCSTR name)
{
    if ((reinterpret_cast<std::uintptr_t>(name) >> 16) != 0 && std::strncmp(name, "XAT_", 4) == 0) {
        names.emplace_back(name);
    }
    return realGetProcAddress(module, name);
}

void Install(HMODULE driver)
{
    names.clear();
    realGetProcAddress = reinterpret_cast<GetProcAddressFn>(
        PatchImport(driver, "KERNEL32.dll", "GetProcAddress", reinterpret_cast<void*>(&Record)));
}

} // namespace lookups

// The version pair, then the table up to and including entry `last`.
std::vector<std::string> LookupsUpTo(std::size_t last)
{
    std::vector<std::string> expected{"XAT_GetProductVersion", "XAT_CheckProductVersion"};
    for (std::size_t i = 0; i <= last && i < kEntries.size(); ++i) {
        expected.emplace_back(kEntries[i].name);
    }
    return expected;
}

struct Prepare2Args {
    std::uint32_t boardType;
    std::uint32_t hwEntry;
    std::uint32_t textLength;
    std::string textStart; // the first bytes of the text, as the call record keeps them
};

std::optional<Prepare2Args> LastPrepare2()
{
    const std::vector<SimCall> calls = CallsNamed("VCI2_PrepareBoard");
    if (calls.empty()) {
        return std::nullopt;
    }
    const SimCall& call = calls.back();
    return Prepare2Args{call.args[0], call.args[1], call.args[3],
                        std::string(reinterpret_cast<const char*>(call.payload), call.payload_size)};
}

// A configuration record as the library fills it: the board type at byte 2,
// unaligned and little-endian, and the entry's text at byte 361.
void SetRecord(std::uint32_t boardType, const std::string& infoText)
{
    std::array<std::uint8_t, 616> record{};
    record.fill(0xEE); // the bytes the driver does not read
    for (std::size_t i = 0; i < 4; ++i) {
        record[2 + i] = static_cast<std::uint8_t>(boardType >> (8 * i));
    }
    std::fill(record.begin() + 361, record.end(), 0);
    std::memcpy(record.data() + 361, infoText.data(), std::min<std::size_t>(infoText.size(), 255));
    simhub_set_blob("xat.config", record.data(), static_cast<std::uint32_t>(record.size()));
}

void SetMonitor(std::uint32_t value)
{
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", value);
}

void CreateGateKey()
{
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
}

int ChannelAttempts()
{
    return simhub_library_load_count(SIM_LIB_CHANNEL) + simhub_library_refused_count(SIM_LIB_CHANNEL);
}

// The board path with the hardware-registry library installed; the channel
// library does not load.
class HwRegistryTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        simhub_set_present(SIM_LIB_CHANNEL, 0);
        lookups::Install(driver);
        ASSERT_NE(lookups::realGetProcAddress, nullptr);
    }

    void TearDown() override
    {
        // Whatever the path, the library is not held once CANOpen has returned.
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
        if (driver != nullptr) {
            api.close();
        }
        DriverTest::TearDown();
    }
};

// ---------------------------------------------------------------------------
// Binding failures.

class BindingFailureTest : public HwRegistryTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(BindingFailureTest, GivesTheCodeOfTheFirstMissingEntry)
{
    const RegistryEntry& missing = kEntries[GetParam()];
    UseVariant(std::string("xat11reg-no-") + missing.name);
    CreateGateKey();
    SetMonitor(1);

    // First CANOpen: the switch is still off when the binding fails, so no
    // box; the board is prepared with the start values.
    EXPECT_EQ(Open(kRate), 1);
    EXPECT_TRUE(message_boxes::Shown().empty());
    EXPECT_EQ(lookups::names, LookupsUpTo(GetParam())) << "table order, stopping at the missing entry";
    EXPECT_EQ(CallNamesOf(SIM_LIB_HW_REGISTRY), std::vector<std::string>{"XAT_CheckProductVersion"});
    const std::optional<Prepare2Args> prepared = LastPrepare2();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->boardType, 1u);
    EXPECT_EQ(prepared->hwEntry, 0u);
    EXPECT_EQ(prepared->textLength, 0u);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
    Close();

    // Second and third: the switch that the first one read is on.
    const std::string text = "Fehler " + std::to_string(missing.failureCode) + " beim Laden der Dll !";
    for (std::size_t open = 1; open <= 2; ++open) {
        EXPECT_EQ(Open(kRate), 0);
        ASSERT_EQ(message_boxes::Shown().size(), open);
        const MessageBoxCall& box = message_boxes::Shown().back();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, "XAT00REG.DLL");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.style, 0x2010u);
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
        EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), static_cast<int>(open + 1))
            << "acquired and bound afresh";
    }
    EXPECT_EQ(CallsNamed("VCI2_PrepareBoard").size(), 1u) << "no board open after the box";
    EXPECT_TRUE(CallsNamed("XAT_GetDefaultHwEntry").empty());
    EXPECT_TRUE(CallsNamed("XAT_GetConfig").empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, BindingFailureTest, ::testing::Range<std::size_t>(0, kEntries.size()),
                         [](const ::testing::TestParamInfo<std::size_t>& row) {
                             return std::string(kEntries[row.param].name);
                         });

TEST_F(HwRegistryTest, BindingFailureWithTheSwitchOffNeverShowsABox)
{
    UseVariant("xat11reg-no-XAT_RegisterServer");
    CreateGateKey();
    SetMonitor(0);

    for (int open = 0; open < 2; ++open) {
        EXPECT_EQ(Open(kRate), 1);
        Close();
    }

    EXPECT_TRUE(message_boxes::Shown().empty());
    const std::vector<SimCall> prepares = CallsNamed("VCI2_PrepareBoard");
    ASSERT_EQ(prepares.size(), 2u);
    for (const SimCall& call : prepares) {
        EXPECT_EQ(call.args[0], 1u);
        EXPECT_EQ(call.args[1], 0u);
        EXPECT_EQ(call.args[3], 0u);
        EXPECT_EQ(call.payload_size, 0u);
    }
    EXPECT_TRUE(CallsNamed("VCI_PrepareBoard").empty());
}

// ---------------------------------------------------------------------------
// Reading the default hardware entry.

TEST_F(HwRegistryTest, ReadsTheDefaultEntryAndItsRecord)
{
    CreateGateKey();
    simhub_set_value("xat.default_entry", 5);
    SetRecord(11, "PCI-04 #1");

    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(CallNamesOf(SIM_LIB_HW_REGISTRY),
              (std::vector<std::string>{"XAT_CheckProductVersion", "XAT_GetDefaultHwEntry", "XAT_GetConfig"}));
    const std::vector<SimCall> check = CallsNamed("XAT_CheckProductVersion");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].argc, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(check[0].payload), check[0].payload_size),
              std::string("Xat11reg.dll\0" "01,01,0,0", 22));
    const std::vector<SimCall> getConfig = CallsNamed("XAT_GetConfig");
    ASSERT_EQ(getConfig.size(), 1u);
    EXPECT_EQ(getConfig[0].args[0], 5u) << "the entry that XAT_GetDefaultHwEntry gave";
    EXPECT_EQ(lookups::names, LookupsUpTo(kEntries.size() - 1));

    const std::optional<Prepare2Args> prepared = LastPrepare2();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->boardType, 11u);
    EXPECT_EQ(prepared->hwEntry, 5u);
    EXPECT_EQ(prepared->textLength, 9u);
    EXPECT_EQ(prepared->textStart, "PCI-04 #1");
    EXPECT_TRUE(CallsNamed("VCI_PrepareBoard").empty());
    EXPECT_TRUE(message_boxes::Shown().empty());
}

TEST_F(HwRegistryTest, ResultsOfTheTwoCallsAreNotLookedAt)
{
    CreateGateKey();
    simhub_set_value("xat.default_entry", 5);
    SetRecord(11, "PCI-04 #1");
    simhub_script_result("XAT_GetDefaultHwEntry", -1, 0, 0); // fails without giving an entry
    simhub_script_result("XAT_GetConfig", -1, 0, 0);         // fails without filling the record

    ASSERT_EQ(Open(kRate), 1);

    ASSERT_EQ(CallsNamed("XAT_GetConfig").size(), 1u);
    EXPECT_EQ(CallsNamed("XAT_GetConfig")[0].args[0], 0u);
    const std::optional<Prepare2Args> prepared = LastPrepare2();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->boardType, 0u) << "the board type of the unfilled record";
    EXPECT_EQ(prepared->hwEntry, 0u);
    EXPECT_EQ(prepared->textLength, 0u);
}

TEST_F(HwRegistryTest, WithoutTheGateKeyNeitherEntryPointIsCalled)
{
    SetRecord(11, "PCI-04 #1");

    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(CallNamesOf(SIM_LIB_HW_REGISTRY), std::vector<std::string>{"XAT_CheckProductVersion"});
    EXPECT_EQ(lookups::names, LookupsUpTo(kEntries.size() - 1)) << "all four groups are bound";
    const std::optional<Prepare2Args> prepared = LastPrepare2();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->boardType, 1u);
    EXPECT_EQ(prepared->hwEntry, 0u);
    EXPECT_EQ(prepared->textLength, 0u);
    EXPECT_EQ(prepared->textStart, "");
}

struct InfoTextCase {
    const char* label;
    std::string stored; // the record's 255 text bytes begin with these, the rest NUL
    std::uint32_t expectedLength;
};

std::string Pattern(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += static_cast<char>('A' + i % 26);
    }
    return text;
}

class InfoTextTest : public HwRegistryTest, public ::testing::WithParamInterface<InfoTextCase> {};

TEST_P(InfoTextTest, IsHandedOnTerminatedWithItsLength)
{
    CreateGateKey();
    SetRecord(4, GetParam().stored);

    ASSERT_EQ(Open(kRate), 1);

    const std::optional<Prepare2Args> prepared = LastPrepare2();
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->textLength, GetParam().expectedLength);
    const std::size_t recorded = std::min<std::size_t>(GetParam().expectedLength, SIMHUB_MAX_PAYLOAD);
    EXPECT_EQ(prepared->textStart, GetParam().stored.substr(0, recorded));
}

INSTANTIATE_TEST_SUITE_P(Texts, InfoTextTest,
                         ::testing::Values(InfoTextCase{"Empty", "", 0}, InfoTextCase{"Short", "USB-to-CAN", 10},
                                           InfoTextCase{"Longest", Pattern(254), 254},
                                           InfoTextCase{"FullWithoutTerminator", Pattern(255), 254}),
                         LabelOf<InfoTextCase>);

TEST_F(HwRegistryTest, BoardTypeSevenLeavesTheLocationAsItWas)
{
    CreateGateKey();
    SetRecord(7, "ISA board");
    ASSERT_EQ(Open(kRate), 1);
    ASSERT_TRUE(LastPrepare2().has_value());
    EXPECT_EQ(LastPrepare2()->boardType, 7u);
    Close();

    // Once the library is gone, the profile source shows the location that
    // the hardware-registry call left.
    simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    ASSERT_EQ(Open(kRate), 1);
    const std::vector<SimCall> prepares = CallsNamed("VCI_PrepareBoard");
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_EQ(prepares[0].args[0], 1u);
    EXPECT_EQ(prepares[0].args[1] & 0xFFFF, 0xD000u);
    EXPECT_EQ(prepares[0].args[2] & 0xFF, 11u);
}

TEST_F(HwRegistryTest, BoardType100ShowsTheProfileBox)
{
    CreateGateKey();
    SetRecord(100, "bad entry");
    SetMonitor(1);

    for (std::size_t open = 1; open <= 2; ++open) {
        EXPECT_EQ(Open(kRate), 0);
        ASSERT_EQ(message_boxes::Shown().size(), open);
        const MessageBoxCall& box = message_boxes::Shown().back();
        EXPECT_EQ(box.text, kProfileBoxText);
        EXPECT_EQ(box.caption, "KOVRANE");
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.style, 0x2010u);
        EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0);
    }
    EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), 0u);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_BOARD), 0) << "no board library is loaded";
}

// ---------------------------------------------------------------------------
// Acquiring the library, and what registryMode does to the next CANOpen.

struct RefusalCase {
    const char* label;
    const char* variant; // null: the full library
    std::int32_t versionResult;
    bool versionChecked;
};

class RefusedLibraryTest : public HwRegistryTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedLibraryTest, ProfileIsUsedAndTheNextOpenTriesTheChannelAgain)
{
    const RefusalCase& row = GetParam();
    if (row.variant != nullptr) {
        UseVariant(row.variant);
    }
    simhub_set_value("xat.version_result", row.versionResult);
    CreateGateKey();
    scratch_registry::SetNumber(HKEY_CURRENT_USER, kToolProfilesPrefix + "0", "Boardtype", 5);

    ASSERT_EQ(Open(kRate), 1);

    EXPECT_EQ(simhub_library_load_count(SIM_LIB_HW_REGISTRY), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_HW_REGISTRY), 0) << "freed again";
    EXPECT_EQ(CallsNamed("XAT_CheckProductVersion").size(), row.versionChecked ? 1u : 0u);
    EXPECT_TRUE(CallsNamed("XAT_GetDefaultHwEntry").empty());
    EXPECT_TRUE(CallsNamed("VCI2_PrepareBoard").empty());
    const std::vector<SimCall> prepares = CallsNamed("VCI_PrepareBoard");
    ASSERT_EQ(prepares.size(), 1u);
    EXPECT_EQ(prepares[0].args[0], 5u) << "the profile's board type";
    EXPECT_EQ(ChannelAttempts(), 1);
    Close();

    EXPECT_EQ(Open(kRate), 1);
    EXPECT_EQ(ChannelAttempts(), 2) << "registryMode was left clear";
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedLibraryTest,
    ::testing::Values(RefusalCase{"VersionRefused", nullptr, 1, true},
                      RefusalCase{"VersionRefusedNegative", nullptr, -5, true},
                      RefusalCase{"NoGetProductVersion", "xat11reg-no-XAT_GetProductVersion", 0, false},
                      RefusalCase{"NoCheckProductVersion", "xat11reg-no-XAT_CheckProductVersion", 0, false}),
    LabelOf<RefusalCase>);

TEST_F(HwRegistryTest, RegistryModeSkipsTheChannelAttemptOfTheNextOpen)
{
    ASSERT_EQ(Open(kRate), 1);
    EXPECT_EQ(ChannelAttempts(), 1);
    ASSERT_EQ(CallsNamed("VCI2_PrepareBoard").size(), 1u);

    // The channel library is there now, but the hardware registry was used.
    simhub_set_present(SIM_LIB_CHANNEL, 1);
    EXPECT_EQ(Open(kRate), 1) << "without CANClose";
    EXPECT_EQ(ChannelAttempts(), 1);
    Close();
    EXPECT_EQ(Open(kRate), 1) << "after CANClose";
    EXPECT_EQ(ChannelAttempts(), 1);
    EXPECT_EQ(CallsNamed("VCI2_PrepareBoard").size(), 2u);
    Close();

    // This board path fails to acquire the library: the profile is used, and
    // the CANOpen after it takes the channel.
    simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    EXPECT_EQ(Open(kRate), 1);
    EXPECT_EQ(ChannelAttempts(), 1);
    EXPECT_EQ(CallsNamed("VCI_PrepareBoard").size(), 1u);
    Close();
    const std::uint32_t boardCalls = simhub_calls_of(SIM_LIB_BOARD);
    EXPECT_EQ(Open(kRate), 1);
    EXPECT_EQ(simhub_library_load_count(SIM_LIB_CHANNEL), 1);
    EXPECT_EQ(simhub_library_loaded(SIM_LIB_CHANNEL), 1);
    EXPECT_EQ(simhub_calls_of(SIM_LIB_BOARD), boardCalls) << "the line runs on the channel library";
}

} // namespace
