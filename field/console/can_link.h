// What a CANopen client needs of a CAN line: send a frame, and wait for a
// frame with one identifier (others that come meanwhile may be dropped).
#pragma once

#include <cstdint>

#include "toolkit/can_frame.h"

class CanLink {
public:
    virtual bool Send(const CanFrame& frame) = 0;
    // True when a frame with this identifier came within the timeout.
    virtual bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t timeoutMs) = 0;

protected:
    ~CanLink() = default;
};
