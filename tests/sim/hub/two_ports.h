// Two ports of the test's own bus, opened for each test and closed after it,
// named "<user> a" and "<user> b" (a reopened line keeps its place by name).
// Whatever a test did to the bus (a fault, wire timing) is undone first, so
// the next test meets a sound bus.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/hub/simhub.h"

class BusPorts : public ::testing::Test {
protected:
    explicit BusPorts(const char* user) : nameA_(std::string(user) + " a"), nameB_(std::string(user) + " b") {}

    void SetUp() override
    {
        a = simhub_port_open(nameA_.c_str());
        b = simhub_port_open(nameB_.c_str());
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
    }
    void TearDown() override
    {
        simhub_fault_recover();
        simhub_bus_set_wire_timing(0);
        simhub_port_close(a);
        simhub_port_close(b);
    }

    int a = -1;
    int b = -1;

private:
    std::string nameA_;
    std::string nameB_;
};
