// The bus logger's load figures (--stats) on a flooded wire of the simulated
// bus.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/child_process.h"
#include "sim/hub/simhub.h"

namespace {

SimFrame FullFrame(uint32_t id)
{
    SimFrame frame{};
    frame.id = id;
    frame.dlc = 8;
    for (uint8_t i = 0; i < 8; ++i) {
        frame.data[i] = static_cast<uint8_t>(0x11 * (i + 1));
    }
    return frame;
}

// The bus logger's --stats while a port floods a 125 kbit/s wire: the seconds
// in the middle of the flood are full.
TEST(BusLoggerStats, ReportsAFloodedWireAsFullyLoaded)
{
    simhub_bus_set_wire_timing(125);
    BackgroundProgram logger;
    ASSERT_TRUE(logger.Start(CommandLine(StandInDirectory() + "\\kovrane-buslog.exe",
                                         "--rate 125 --stats --ignore-stdin --duration 3500 --output -")));
    ASSERT_TRUE(logger.WaitForOutput("logging bus")) << logger.Output();
    const int sender = simhub_port_open("logger test flood");
    ASSERT_GE(sender, 0);
    simhub_port_set_rate(sender, 125);
    const SimFrame frame = FullFrame(0x181);
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 3000) {
        if (simhub_port_send(sender, &frame) == SIM_SEND_QUEUE_FULL) {
            Sleep(1);
        }
    }
    DWORD exitCode = 1;
    ASSERT_TRUE(logger.WaitForExit(10000, exitCode));
    simhub_port_close(sender);
    simhub_bus_set_wire_timing(0);
    EXPECT_EQ(exitCode, 0u);
    const std::string output = logger.Output();
    // "can0@125000   1087   125005 100%": one line a second; the second one lies wholly in the flood.
    const size_t first = output.find("can0@125000");
    const size_t second = output.find("can0@125000", first + 1);
    ASSERT_NE(second, std::string::npos) << output;
    unsigned frames = 0;
    unsigned bits = 0;
    unsigned load = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + second, "can0@125000 %u %u %u%%", &frames, &bits, &load), 3) << output;
    const unsigned expected = 125000 / simhub_frame_bits(&frame);
    EXPECT_NEAR(frames, expected, expected / 50 + 1) << output;
    EXPECT_GE(load, 98u) << output;
}

} // namespace
