// Process-wide set-up of every driver test program: a bus, a registry and a
// debugger-output catcher of its own, and the stand-ins on the search path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/driver_fixture.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/win32_observers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    const std::string bus = "kovrane-test-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", bus.c_str());
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    char path[32768] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    SetEnvironmentVariableA("PATH", (StandInDirectory() + ";" + path).c_str());

    debug_output::Install();
    scratch_registry::Install();
    const int result = RUN_ALL_TESTS();
    scratch_registry::Remove();
    return result;
}
