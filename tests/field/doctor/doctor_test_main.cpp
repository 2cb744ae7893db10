// Main of the doctor's test program. The doctor starts its load probe and its
// open as child processes of "this program": started so, the test program
// answers them as kovrane-host does, in the scratch registry of the test
// process that started it, so that the child reads what the case stored.
// Otherwise it runs the tests, on a simulated bus of its own.
#include <gtest/gtest.h>

#include <string_view>

#include "field/doctor/open_probe.h"
#include "field/loader/load_probe.h"
#include "harness/build_folders.h"
#include "harness/scratch_registry.h"

int main(int argc, char** argv)
{
    if (argc > 1 && (std::string_view(argv[1]) == kLoadProbeArgument || std::string_view(argv[1]) == kOpenProbeArgument)) {
        scratch_registry::Join();
        return std::string_view(argv[1]) == kLoadProbeArgument ? RunLoadProbeChild(argc, argv)
                                                                : RunOpenProbeChild(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    UseOwnBus("kovrane-tools"); // before any use of the hub; children inherit it
    return RUN_ALL_TESTS();
}
