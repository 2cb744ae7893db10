// The board path's fixture and helpers (board_path_fixture.h).
#include "tests/product/board_path_fixture.h"

#include "harness/scratch_registry.h"

namespace board_path {

// count must not exceed names.size(), since the end iterator is formed without a check.
Names Prefix(const Names& names, std::size_t count)
{
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<std::uint32_t> ArgsOf(const SimCall& call)
{
    return {call.args, call.args + call.argc};
}

// mark is a simhub_call_count() value taken earlier. Log indexes start at 0, so mark 4 with a
// count of 7 looks at calls 4, 5 and 6. Calls to other libraries are dropped, so positions in the
// result are not log indexes.
std::vector<SimCall> BoardCallsSince(std::uint32_t mark)
{
    std::vector<SimCall> calls;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = mark; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && call.lib == SIM_LIB_BOARD) {
            calls.push_back(call);
        }
    }
    return calls;
}

Names BoardNamesSince(std::uint32_t mark)
{
    Names names;
    for (const SimCall& call : BoardCallsSince(mark)) {
        names.emplace_back(call.entry);
    }
    return names;
}

// Keeps the low 16 bits and reads them as signed: a logged 0xFFFF comes back as -1.
std::int16_t BoardArg(const SimCall& call)
{
    return static_cast<std::int16_t>(call.args[0]);
}

std::uint32_t CallsSoFar(const char* entry)
{
    return simhub_calls_named(entry);
}

void ScriptNext(const char* entry, std::int32_t value)
{
    // Call numbers here start at 1: after two calls of this entry the script is set for the third,
    // and for that one alone.
    simhub_script_result(entry, value, CallsSoFar(entry) + 1, 1);
}

// Holds only for outputs prefilled as Receive does it, with the same wanted identifier.
void ExpectUntouched(const Received& out, std::uint32_t wanted)
{
    EXPECT_EQ(out.identifier, wanted);
    EXPECT_EQ(out.length, kUntouchedLength);
    for (std::uint8_t byte : out.data) {
        EXPECT_EQ(byte, kUntouchedByte);
    }
}

void BoardPathTest::SetUp()
{
    DriverTest::SetUp();
    // With both libraries absent, an open can only reach the board through the tool profile
    // written below.
    simhub_set_present(SIM_LIB_CHANNEL, 0);
    simhub_set_present(SIM_LIB_HW_REGISTRY, 0);
    SetProfile();
}

void BoardPathTest::TearDown()
{
    DriverTest::TearDown();
    // A test that leaves the board library loaded must not hand its board
    // to the next test of this process.
    FreeLeftLoads({"VCI11UN6.DLL", "VCI11UN6_NOCANCEL.DLL"});
}

void BoardPathTest::SetProfile()
{
    scratch_registry::SetText(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", "2");
    const std::string profile = kToolProfilesPrefix + "2";
    scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "Boardtype", kProfileBoardType);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "Location", kProfileLocation);
    scratch_registry::SetNumber(HKEY_CURRENT_USER, profile, "IRQ", kProfileIrq);
}

void BoardPathTest::UseBoardLibrary(const std::string& file)
{
    scratch_registry::SetText(HKEY_LOCAL_MACHINE, kHostDriverKey, "VCIDLL", file);
}

void BoardPathTest::RemoveBoardLibraryName()
{
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHostDriverKey.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "VCIDLL"), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Reverses part of SetUp, so call it after SetUp and before the open that should see the entry.
void BoardPathTest::AcceptHardwareRegistry()
{
    simhub_set_present(SIM_LIB_HW_REGISTRY, 1);
    scratch_registry::CreateKey(HKEY_LOCAL_MACHINE, kHwRegistrySignKey);
    simhub_set_value("xat.default_entry", static_cast<std::int32_t>(kEntryNumber));
    simhub_set_value("xat.board_type", static_cast<std::int32_t>(kEntryBoardType));
}

Received BoardPathTest::Receive(std::uint32_t wanted, std::uint32_t timeoutMs)
{
    Received out;
    // The identifier goes in as the one to wait for, so it cannot hold a sentinel like the other
    // outputs.
    out.identifier = wanted;
    out.length = kUntouchedLength;
    out.data.fill(kUntouchedByte);
    out.result = api.receive(&out.identifier, &out.length, out.data.data(), timeoutMs);
    return out;
}

} // namespace board_path
