// Which devices of a node process a frame goes to: exact identifiers, ranges,
// a device that wants every frame, extended identifiers, and a list that
// changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/node/device_routes.h"

namespace {

std::vector<std::size_t> Devices(const DeviceMask& mask)
{
    std::vector<std::size_t> devices;
    mask.ForEach([&](std::size_t device) { devices.push_back(device); });
    return devices;
}

WantedIdentifiers List(std::initializer_list<IdentifierMatch> matches)
{
    WantedIdentifiers wanted;
    for (const IdentifierMatch& match : matches) {
        wanted.Add(match.id, match.mask);
    }
    return wanted;
}

constexpr std::uint32_t kExact = WantedIdentifiers::kExact;

TEST(DeviceRoutes, EachFrameGoesToTheDevicesThatWantItInTheirOrder)
{
    DeviceRoutes routes;
    // 0: its SDO request and every heartbeat; 1: an RPDO at an extended identifier;
    // 127: the last place, its SDO request and the same heartbeats.
    EXPECT_TRUE(routes.Set(0, List({{0x000, kExact}, {0x605, kExact}, {0x700, 0xFFFFFF80u}})));
    EXPECT_TRUE(routes.Set(1, List({{0x000, kExact}, {0x12345678, kExact}})));
    EXPECT_TRUE(routes.Set(127, List({{0x000, kExact}, {0x67F, kExact}, {0x700, 0xFFFFFF80u}})));

    struct Case {
        std::uint32_t id;
        std::vector<std::size_t> devices;
    };
    const Case cases[] = {
        {0x000, {0, 1, 127}},    // NMT: all
        {0x605, {0}},            // one device's own
        {0x67F, {127}},
        {0x606, {}},             // nobody's
        {0x700, {0, 127}},       // the range, both ends
        {0x77F, {0, 127}},
        {0x780, {}},             // just past it
        {0x12345678, {1}},       // extended, exact
        {0x12345679, {}},
        {0x10000700, {}},        // the range is of standard identifiers only
        {0x185, {}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(Devices(routes.Wanting(row.id)), row.devices) << std::hex << row.id;
    }
}

TEST(DeviceRoutes, AFullListWantsEveryFrame)
{
    DeviceRoutes routes;
    WantedIdentifiers many;
    for (std::uint32_t id = 0x200; id < 0x200 + WantedIdentifiers::kCapacity + 1; ++id) {
        many.Add(id);
    }
    ASSERT_TRUE(many.Full());
    routes.Set(3, many);
    routes.Set(4, List({{0x604, kExact}}));
    for (const std::uint32_t id : {0x000u, 0x7FFu, 0x1FFFFFFFu}) {
        EXPECT_EQ(Devices(routes.Wanting(id)), std::vector<std::size_t>{3}) << std::hex << id;
    }
    EXPECT_EQ(Devices(routes.Wanting(0x604)), (std::vector<std::size_t>{3, 4}));
}

TEST(DeviceRoutes, AChangedListTakesThePlaceOfTheOldOne)
{
    DeviceRoutes routes;
    routes.Set(2, List({{0x202, kExact}, {0x10000000, 0xFFFFFF00u}}));
    EXPECT_FALSE(routes.Set(2, List({{0x202, kExact}, {0x10000000, 0xFFFFFF00u}}))) << "the same list";
    EXPECT_EQ(Devices(routes.Wanting(0x100000AB)), std::vector<std::size_t>{2});

    EXPECT_TRUE(routes.Set(2, List({{0x302, kExact}}))); // the RPDO moved
    EXPECT_TRUE(routes.Wanting(0x202).Empty());
    EXPECT_TRUE(routes.Wanting(0x100000AB).Empty());
    EXPECT_EQ(Devices(routes.Wanting(0x302)), std::vector<std::size_t>{2});

    EXPECT_TRUE(routes.Set(2, WantedIdentifiers{})); // nothing at all
    EXPECT_TRUE(routes.Wanting(0x302).Empty());
}

} // namespace
