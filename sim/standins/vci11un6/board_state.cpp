// The simulated board: prepared, configured, started and cancelled.
#include "sim/standins/vci11un6/board_state.h"

#include "sim/hub/simhub_scripts.h"

namespace vci11un6 {

standin::StandinLock g_lock;
Board g_board;

bool IsBoard(int16_t handle) { return g_board.prepared && g_board.handle == handle; }

void PrepareBoard(int16_t handle)
{
    // Preparing the board again starts it afresh; it stays one board.
    if (g_board.prepared) {
        CloseBoardPort();
    } else {
        simhub_object_opened(SIM_OBJ_BOARD);
    }
    g_board = Board{};
    g_board.prepared = true;
    g_board.handle = handle;
}

void CancelBoard()
{
    if (!g_board.prepared) {
        return;
    }
    CloseBoardPort();
    g_board = Board{};
    simhub_object_closed(SIM_OBJ_BOARD);
}

void CloseBoardPort()
{
    if (g_board.port >= 0) {
        simhub_port_close(g_board.port);
        g_board.port = -1;
    }
}

} // namespace vci11un6
