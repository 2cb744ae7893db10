// Main of the test programs of the tools and the simulation: each test process
// and the programs it starts use a simulated CAN bus of their own, named after
// the process.
#include <gtest/gtest.h>

#include "harness/build_folders.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    UseOwnBus("kovrane-tools"); // before any use of the hub; children inherit it
    return RUN_ALL_TESTS();
}
