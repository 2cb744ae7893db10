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

#include "harness/build_folders.h"
#include "driver/export_contract.h"
#include "harness/hub_record.h"
#include "sim/hub/simhub.h"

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
