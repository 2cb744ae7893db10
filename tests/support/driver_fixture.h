// The fixture of every driver test: KOVRANE.dll freshly loaded, so its state is
// the initial one, with the tick count, message boxes, debugger output and the
// registry under the test's control, and the stand-ins reset.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "standins/hub/simhub.h"

struct DriverExports {
    int(__cdecl* close)();
    int(__cdecl* open)(std::uint32_t bitRate);
    int(__cdecl* receive)(std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                          std::uint32_t timeoutMs);
    int(__cdecl* send)(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data);
    int(__cdecl* setReceiveMask)(std::uint32_t identifier);
};

// Folders of the build tree, as the test programs find them.
std::string ProgramDirectory();   // bin/, where KOVRANE.dll lies
std::string StandInDirectory();   // sim/
std::string VariantDirectory(const std::string& name); // sim/variants/<name>

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads KOVRANE.dll (again) and takes over its tick count and message boxes.
    void LoadDriver();
    void UnloadDriver();

    // Stand-ins of one variant folder are found before the regular ones.
    static void UseVariant(const std::string& name);
    // Frees every load of these libraries that a test left behind, so that
    // none of them reaches the next test of this process.
    static void FreeLeftLoads(std::initializer_list<const char*> files);

    int Open(std::uint32_t bitRate) { return api.open(bitRate); }
    int Close() { return api.close(); }
    int Send(std::uint32_t identifier, std::vector<std::uint8_t> data)
    {
        return api.send(identifier, static_cast<std::uint32_t>(data.size()), data.data());
    }
    int SetReceiveMask(std::uint32_t identifier) { return api.setReceiveMask(identifier); }

    HMODULE driver = nullptr;
    DriverExports api{};
};

// Call record helpers.
std::vector<SimCall> CallsOf(int lib);
std::vector<std::string> CallNamesOf(int lib);
std::vector<SimCall> CallsNamed(const char* entry);
// The first call of that entry at or after position `from` in the whole record.
bool FindCall(const char* entry, SimCall& out, std::uint32_t from = 0);

SimFrame MakeFrame(std::uint32_t identifier, std::vector<std::uint8_t> data);
SimFrame MakeFrameWithDlc(std::uint32_t identifier, std::uint8_t dlc, std::vector<std::uint8_t> data);
