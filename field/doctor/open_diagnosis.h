// What the console says about a CANOpen: after a failure, the cause as the
// doctor's first error names it, with its fix (the doctor then loads each
// vendor library in a child process too, since the open has run vendor code); after a success, the path, the
// vendor library in use and the rate that the controller really runs at.
#pragma once

#include <cstdint>
#include <string>

struct OpenContext {
    std::string driverPath; // the driver library the console loaded
    std::string dllDir;     // the folder given with --dll-dir, or empty
    bool trace = false;     // the console prints the driver's trace
    std::string probeProgram; // the program that answers the doctor's load probe; empty: this program
};

// One line, without "open: " in front.
std::string DescribeFailedOpen(const OpenContext& context);
std::string DescribeOpenLine(const OpenContext& context, std::uint32_t rate);
