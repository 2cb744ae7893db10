// Main of the tools test programs: each test process and the programs it
// starts use a simulated CAN bus of their own, named after the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string bus = "kovrane-tools-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", bus.c_str()); // before any use of the hub; children inherit it
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    return RUN_ALL_TESTS();
}
