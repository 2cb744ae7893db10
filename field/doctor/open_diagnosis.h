// What the console says about a CANOpen: after a failure, the cause as the
// doctor's first error names it, with its fix; after a success, the path, the
// vendor library in use and the rate that the controller really runs at.
#pragma once

#include <cstdint>
#include <string>

struct OpenContext {
    std::string driverPath; // the driver library the console loaded
    std::string dllDir;     // the folder given with --dll-dir, or empty
    bool trace = false;     // the console prints the driver's trace
};

// One line, without "open: " in front.
std::string DescribeFailedOpen(const OpenContext& context);
std::string DescribeOpenLine(const OpenContext& context, std::uint32_t rate);
