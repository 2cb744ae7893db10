// Frames of the simulated bus (simhub.h) and the tools' own frames, one into
// the other. Only for the programs that link the hub.
#pragma once

#include <algorithm>

#include "toolkit/can_frame.h"
#include "sim/hub/simhub.h"

inline CanFrame FromSimFrame(const SimFrame& sim)
{
    CanFrame frame{};
    frame.id = sim.id;
    frame.dlc = sim.dlc;
    std::copy_n(sim.data, kMaxFrameData, frame.data.begin());
    return frame;
}

inline SimFrame ToSimFrame(const CanFrame& frame)
{
    SimFrame sim{};
    sim.id = frame.id;
    sim.dlc = frame.dlc;
    std::copy_n(frame.data.begin(), kMaxFrameData, sim.data);
    return sim;
}
