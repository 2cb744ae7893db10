#include "tests/support/driver_fixture.h"

#include "field/loader/driver_library.h"
#include "harness/fake_clock.h"
#include "harness/import_patch.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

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
    const std::string path = DriverPath();
    DriverLibrary loaded;
    LineBuffer error;
    ASSERT_TRUE(LoadDriverLibrary(path.c_str(), loaded, error)) << error.CStr();
    driver = loaded.module;
    api = loaded;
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
