// A send to the simulated bus that waits for room: with wire timing on, a
// port that sends faster than the wire carries fills its transmit queue, and
// the frame then waits (in 1 ms steps, up to waitMs, not past a stop request)
// until the wire has taken one, so that nothing is dropped and the order of
// the frames is kept. Only for the programs that link the hub.
#pragma once

#include <windows.h>

#include "sim/hub/simhub.h"
#include "toolkit/stop_request.h"

// SIM_SEND_DONE; SIM_SEND_QUEUE_FULL when the queue had no room in time or a
// stop was requested; SIM_SEND_FAILED or SIM_SEND_BUS_OFF as the hub answers.
inline int SendWaitingForRoom(int port, const SimFrame& frame, ULONGLONG waitMs)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const int result = simhub_port_send(port, &frame);
        if (result != SIM_SEND_QUEUE_FULL || GetTickCount64() - start >= waitMs || StopRequested()) {
            return result;
        }
        Sleep(1);
    }
}
