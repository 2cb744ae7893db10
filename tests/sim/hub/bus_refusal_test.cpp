// The hub's one rule of bus names, and what it says when simhub_port_open
// gives no port: every holder of a full bus, by its owner name, process and
// program.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hub/simhub.h"

namespace {

using ::testing::HasSubstr;

TEST(BusName, TheRuleOfBusNames)
{
    // Accepted names mark the edges of the rule: one character, exactly SIMHUB_MAX_BUS_NAME
    // characters, each kind of character allowed, and dots alone.
    for (const std::string& name : {std::string("kovrane"), std::string("a"), std::string("Az09-_."),
                                   std::string(SIMHUB_MAX_BUS_NAME, 'n'), std::string("..")}) {
        EXPECT_EQ(simhub_bus_name_valid(name.c_str()), 1) << name;
    }
    // Each of these breaks the rule in one way: empty, one character too long, or holding a space,
    // a separator, a colon, a byte beyond ASCII or a control character.
    for (const std::string& name : {std::string(""), std::string(SIMHUB_MAX_BUS_NAME + 1, 'n'), std::string("a b"),
                                   std::string("a/b"), std::string("a\\b"), std::string("a:b"), std::string("\xE4"),
                                   std::string("tab\t"), std::string("bus\x01")}) {
        EXPECT_EQ(simhub_bus_name_valid(name.c_str()), 0) << name;
    }
    EXPECT_EQ(simhub_bus_name_valid(nullptr), 0);

    // This process's bus: the test's own, within the rule.
    char bus[SIMHUB_MAX_BUS_NAME + 1] = {};
    EXPECT_EQ(simhub_bus_name(bus, sizeof bus), 1);
    // Stays empty if KOVRANE_SIM_BUS is unset, so the comparison needs the variable set to a valid
    // name.
    char given[128] = {};
    GetEnvironmentVariableA("KOVRANE_SIM_BUS", given, sizeof given);
    EXPECT_STREQ(bus, given);
}

TEST(BusRefusal, AFullBusNamesEveryHolderAndAFreedPortClearsIt)
{
    std::vector<int> ports;
    // The open that ends this loop is the refused one, and it leaves the text read below.
    for (int port = simhub_port_open("refusal test"); port >= 0; port = simhub_port_open("refusal test")) {
        ports.push_back(port);
    }
    // Holds only while nobody else has a port on this bus.
    ASSERT_EQ(ports.size(), static_cast<size_t>(SIMHUB_MAX_PORTS));
    char text[SIMHUB_REFUSAL_SIZE] = {};
    const uint32_t length = simhub_port_open_refusal(text, sizeof text);
    EXPECT_LT(length, sizeof text) << "the whole line fits";
    char bus[SIMHUB_MAX_BUS_NAME + 1] = {};
    simhub_bus_name(bus, sizeof bus);
    // The program name is spelled out, so renaming the test executable breaks the match.
    const std::string me = "(process " + std::to_string(GetCurrentProcessId()) + ", sim_hub_test.exe)";
    // The literal 16 here and the port 15 below must follow SIMHUB_MAX_PORTS.
    EXPECT_THAT(text, HasSubstr("all 16 ports of bus '" + std::string(bus) + "' are taken: port 0 by refusal test " +
                                me + ", port 1 by refusal test"));
    EXPECT_THAT(text, HasSubstr("port 15 by refusal test " + me));
    char cut[20] = {};
    EXPECT_EQ(simhub_port_open_refusal(cut, sizeof cut), length) << "a short buffer gets the start, the length all";
    // Of the 20 bytes, 19 carry text and the last ends the string.
    EXPECT_EQ(std::string(cut), std::string(text).substr(0, sizeof cut - 1));

    simhub_port_close(ports.back());
    // Kept in the same slot, so the loop at the end closes the new port too.
    ports.back() = simhub_port_open("refusal test");
    EXPECT_GE(ports.back(), 0);
    EXPECT_EQ(simhub_port_open_refusal(text, sizeof text), 0u);
    // The buffer still held the long line, so the call itself must have emptied it.
    EXPECT_STREQ(text, "");
    for (const int port : ports) {
        simhub_port_close(port);
    }
}

} // namespace
