// Process-wide set-up of every driver test program: a bus, a registry and a
// debugger-output catcher of its own, and the stand-ins on the search path.
#include <windows.h>

#include <gtest/gtest.h>

#include "harness/build_folders.h"
#include "harness/scratch_registry.h"
#include "harness/win32_observers.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    UseOwnBus("kovrane-test");
    PutInFrontOfSearchPath(StandInDirectory());
    debug_output::Install();
    scratch_registry::Install();
    const int result = RUN_ALL_TESTS();
    scratch_registry::Remove();
    return result;
}
