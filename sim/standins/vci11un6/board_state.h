// The one board that the board library stand-in simulates.
#pragma once

#include <stdint.h>

#include "sim/standins/common/standin_lock.h"

namespace vci11un6 {

struct Board {
    bool prepared = false;
    int16_t handle = 0;
    bool timingSet = false;
    uint8_t bt0 = 0;
    uint8_t bt1 = 0;
    bool txConfigured = false;
    bool rxConfigured = false;
    uint16_t txQueue = 0;
    uint16_t rxQueue = 0;
    int port = -1; // bus port from the first start to the cancel
    bool lineReset = false; // VCI_ResetCan or VCI_InitCan since the last start: the next start leaves bus-off
};

extern standin::StandinLock g_lock;
extern Board g_board;

// Under the lock: is the handle the prepared board's?
bool IsBoard(int16_t handle);
// Under the lock: makes the board prepared with that handle, afresh.
void PrepareBoard(int16_t handle);
// Under the lock: gives up the board and its port.
void CancelBoard();
// Under the lock: closes the bus port, if any.
void CloseBoardPort();

} // namespace vci11un6
