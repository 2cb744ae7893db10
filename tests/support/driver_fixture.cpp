#include "tests/support/driver_fixture.h"

#include <algorithm>
#include <cstring>

#include "tests/support/fake_clock.h"
#include "tests/support/import_patch.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/win32_observers.h"

std::string ProgramDirectory()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of("\\/"));
}

std::string StandInDirectory()
{
    return ProgramDirectory() + "\\..\\sim";
}

std::string VariantDirectory(const std::string& name)
{
    return StandInDirectory() + "\\variants\\" + name;
}

void DriverTest::UseVariant(const std::string& name)
{
    SetDllDirectoryA(VariantDirectory(name).c_str());
}

void DriverTest::FreeLeftLoads(std::initializer_list<const char*> files)
{
    for (const char* file : files) {
        for (HMODULE left = GetModuleHandleA(file); left != nullptr; left = GetModuleHandleA(file)) {
            FreeLibrary(left);
        }
    }
}

void DriverTest::LoadDriver()
{
    const std::string path = ProgramDirectory() + "\\KOVRANE.dll";
    driver = LoadLibraryA(path.c_str());
    ASSERT_NE(driver, nullptr) << "cannot load " << path;
    api.close = reinterpret_cast<decltype(api.close)>(reinterpret_cast<void*>(GetProcAddress(driver, "CANClose")));
    api.open = reinterpret_cast<decltype(api.open)>(reinterpret_cast<void*>(GetProcAddress(driver, "CANOpen")));
    api.receive =
        reinterpret_cast<decltype(api.receive)>(reinterpret_cast<void*>(GetProcAddress(driver, "CANReceive")));
    api.send = reinterpret_cast<decltype(api.send)>(reinterpret_cast<void*>(GetProcAddress(driver, "CANSend")));
    api.setReceiveMask = reinterpret_cast<decltype(api.setReceiveMask)>(
        reinterpret_cast<void*>(GetProcAddress(driver, "CANSetReceiveMask")));
    ASSERT_TRUE(api.close && api.open && api.receive && api.send && api.setReceiveMask);
    ASSERT_NE(PatchImport(driver, "KERNEL32.dll", "GetTickCount", reinterpret_cast<void*>(&fake_clock::GetTickCount)),
              nullptr);
    ASSERT_NE(PatchImport(driver, "USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&message_boxes::MessageBoxA)),
              nullptr);
}

void DriverTest::UnloadDriver()
{
    if (driver != nullptr) {
        FreeLibrary(driver);
        driver = nullptr;
        api = {};
        EXPECT_EQ(GetModuleHandleA("KOVRANE.dll"), nullptr) << "KOVRANE.dll is still loaded";
    }
}

void DriverTest::SetUp()
{
    SetDllDirectoryA(nullptr);
    simhub_reset();
    scratch_registry::Clear();
    fake_clock::Reset();
    message_boxes::Clear();
    debug_output::Clear();
    LoadDriver();
}

void DriverTest::TearDown()
{
    UnloadDriver();
    SetDllDirectoryA(nullptr);
}

std::vector<SimCall> CallsOf(int lib)
{
    std::vector<SimCall> calls;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && call.lib == lib) {
            calls.push_back(call);
        }
    }
    return calls;
}

std::vector<std::string> CallNamesOf(int lib)
{
    std::vector<std::string> names;
    for (const SimCall& call : CallsOf(lib)) {
        names.emplace_back(call.entry);
    }
    return names;
}

std::vector<SimCall> CallsNamed(const char* entry)
{
    std::vector<SimCall> calls;
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && std::strcmp(call.entry, entry) == 0) {
            calls.push_back(call);
        }
    }
    return calls;
}

bool FindCall(const char* entry, SimCall& out, std::uint32_t from)
{
    const std::uint32_t count = simhub_call_count();
    for (std::uint32_t i = from; i < count; ++i) {
        if (simhub_call_get(i, &out) && std::strcmp(out.entry, entry) == 0) {
            return true;
        }
    }
    return false;
}

SimFrame MakeFrameWithDlc(std::uint32_t identifier, std::uint8_t dlc, std::vector<std::uint8_t> data)
{
    SimFrame frame{};
    frame.id = identifier;
    frame.dlc = dlc;
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), sizeof frame.data), frame.data);
    return frame;
}

SimFrame MakeFrame(std::uint32_t identifier, std::vector<std::uint8_t> data)
{
    // The length is taken before the data is handed on: the order in which
    // arguments are evaluated is not fixed.
    const auto dlc = static_cast<std::uint8_t>(data.size());
    return MakeFrameWithDlc(identifier, dlc, std::move(data));
}
