// A CAN line for the SDO client made of one port of the simulated bus. It
// keeps every frame that it received, to show what came back on the bus.
#pragma once

#include <windows.h>

#include <vector>

#include "field/console/can_link.h"
#include "sim/frames/sim_frame.h"

class PortLink final : public CanLink {
public:
    explicit PortLink(int port) : port_(port) {}

    bool Send(const CanFrame& frame) override
    {
        const SimFrame sim = ToSimFrame(frame);
        return simhub_port_send(port_, &sim) == SIM_SEND_DONE;
    }

    bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t timeoutMs) override
    {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            const ULONGLONG elapsed = GetTickCount64() - start;
            if (elapsed > timeoutMs) {
                return false;
            }
            SimFrame sim{};
            if (simhub_port_receive(port_, &sim, static_cast<std::uint32_t>(timeoutMs - elapsed)) != 1) {
                continue;
            }
            const CanFrame got = FromSimFrame(sim);
            received.push_back(got);
            if (got.id == id) {
                frame = got;
                return true;
            }
        }
    }

    std::vector<CanFrame> received;

private:
    int port_;
};
