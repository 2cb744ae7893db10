// The node's control commands at work: each line from the control input is
// parsed and done to the selected device (the first one until "device N"
// says otherwise). "wait MS" holds the following lines back while the node
// goes on. A bad line is reported on standard error; the node goes on.
#pragma once

#include <cstdint>
#include <string>

#include "sim/node/control_input.h"
#include "sim/node/device_set.h"

class ControlSurface {
public:
    ControlSurface(DeviceSet& devices, ControlInput& input) : devices_(devices), input_(input) {}

    // Does every line that is waiting and not held back; returns false once
    // "quit" was read.
    bool Run(std::uint64_t now);
    // The end of the held-back time, or 0.
    std::uint64_t WaitingUntil() const { return waitUntil_; }
    std::uint32_t Failures() const { return failures_; }

private:
    bool Do(const std::string& line, std::uint64_t now);

    DeviceSet& devices_;
    ControlInput& input_;
    VirtualDevice* selected_ = nullptr;
    std::uint64_t waitUntil_ = 0;
    std::uint32_t failures_ = 0;
    std::string line_;
};
