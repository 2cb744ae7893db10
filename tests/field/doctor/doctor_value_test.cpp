// The doctor on Windows registry values of every wrong type and size: the
// line that says what the driver makes of each, and the value to store.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "field/doctor/doctor.h"
#include "field/doctor/doctor_render.h"
#include "harness/build_folders.h"
#include "harness/scratch_registry.h"
#include "tests/field/doctor/doctor_set_up.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;
using doctor_set_up::OpenDriverView;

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
    scratch_registry::SetText(HKEY_CURRENT_USER, kToolSettingsKey, "HardwareProfile", "3");
    const std::string key = c.machine                                     ? kHostDriverKey
                            : std::string(c.value) == "HardwareProfile" ? kToolSettingsKey
                                                                        : kToolProfilesPrefix + "3";
    scratch_registry::SetBytes(c.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key, c.value, c.data.data(),
                               static_cast<DWORD>(c.data.size()), c.type);
    DoctorOptions options;
    options.driverPath = DriverPath();
    options.dllDir = StandInDirectory();
    options.views.open = OpenDriverView;
    const DoctorReport report = RunDoctor(options);
    const std::string text = RenderDoctorText(report);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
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
                  "\"VCIDLL\": it is REG_DWORD; the driver takes its bytes as the text \"A\"; fix: store it as REG_SZ "
                  "\"VCI11UN6.DLL\""},
        ValueCase{"VcidllUnterminated", true, "VCIDLL", REG_BINARY, Text(std::string(255, 'A'), false),
                  "has no terminating NUL within 255 bytes: the driver takes \"VCI11UN6.DLL\"; fix: store it as REG_SZ of "
                  "at most 254 characters"},
        ValueCase{"VcidllTooLong", true, "VCIDLL", REG_SZ, Text(std::string(300, 'B')),
                  "is 301 bytes long, more than the driver's 255"},
        ValueCase{"VcidllExpandable", true, "VCIDLL", REG_EXPAND_SZ, Text("%SystemRoot%\\X.DLL"),
                  "is REG_EXPAND_SZ; the driver takes its bytes as the text \"%SystemRoot%\\X.DLL\", with nothing "
                  "expanded; fix: store the expanded path as REG_SZ \"C:\\windows\\X.DLL\""},
        ValueCase{"MonitorAsText", true, "CANMonitor", REG_SZ, Text("1"),
                  "warning: HKEY_LOCAL_MACHINE\\Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302 "
                  "\"CANMonitor\": it is REG_SZ of 2 bytes, which the driver ignores: it takes 0 (no trace); fix: "
                  "store it as REG_DWORD 1 (0x1)"},
        ValueCase{"MonitorAsQword", true, "CANMonitor", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0},
                  "\"CANMonitor\": it is REG_QWORD of 8 bytes, which the driver ignores: it takes 0 (no trace); fix: store "
                  "it as REG_DWORD 1 (0x1)"},
        ValueCase{"MonitorAsBinary", true, "CANMonitor", REG_BINARY, {1, 0, 0, 0},
                  "warning: HKEY_LOCAL_MACHINE\\Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302 "
                  "\"CANMonitor\": it is REG_BINARY; the driver takes its 4 bytes as the number 1 (0x1)"},
        ValueCase{"BoardTypeAsText", false, "Boardtype", REG_SZ, Text("100"),
                  "error: HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\3 \"Boardtype\": it is REG_SZ; the "
                  "driver takes its 4 bytes as the number 3158065 (0x303031); fix: store it as REG_DWORD 100 (0x64)"},
        ValueCase{"IrqEmpty", false, "IRQ", REG_BINARY, {},
                  "\"IRQ\": it is REG_BINARY of 0 bytes, which the driver ignores: it takes the value of the last CANOpen, "
                  "11 at load; fix: delete it, or store the number as REG_DWORD"},
        ValueCase{"ProfileAsDword", false, "HardwareProfile", REG_DWORD, {3, 0, 0, 0},
                  "error: HKEY_CURRENT_USER\\Software\\Brenholt\\Morlacca\\Settings \"HardwareProfile\": it is "
                  "REG_DWORD; the driver takes its bytes as the text \"\\x03\"; fix: store it as REG_SZ \"3\""}),
    LabelOf<ValueCase>);

} // namespace
