// The 11 entry points of the board library stand-in. Each records itself in
// the hub; a scripted call returns the script's result and does nothing else
// (a scripted positive count of VCI_ReadQueObj still takes a waiting frame).
#include <windows.h>

#include <string.h>

#include "sim/standins/vci11un6/board_records.h"
#include "sim/standins/vci11un6/board_state.h"
#include "sim/standins/common/recorded_call.h"
#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_bus_faults.h"
#include "sim/standins/common/standin_lock.h"

using standin::Locked;
using standin::RecordedCall;
using namespace vci11un6;

#define VCI_ENTRY extern "C" int32_t WINAPI

namespace {

constexpr int32_t kDefaultBoardHandle = 2;
constexpr int32_t kDefaultTxQueue = 0x0011;
constexpr int32_t kDefaultRxQueue = 0x0022;
constexpr uint8_t kOnlyLine = 0;
constexpr const char* kPortOwner = "VCI11UN6.DLL";

// A prepare result: a 16-bit board handle, read as signed.
int32_t AsBoardHandle(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// The natural work of both prepare calls.
int32_t Prepare()
{
    const int32_t handle = AsBoardHandle(simhub_get_value("board.handle", kDefaultBoardHandle));
    if (handle >= 0) {
        Locked lock(g_lock);
        PrepareBoard(static_cast<int16_t>(handle));
    }
    return handle;
}

// Under the lock: takes one waiting frame of the board's port into the object.
bool TakeFrame(BoardCanObject* object)
{
    SimFrame frame{};
    do {
        if (g_board.port < 0 || !simhub_port_receive(g_board.port, &frame, 0)) {
            return false;
        }
    } while ((frame.flags & SIM_FRAME_ERROR) != 0); // the board's receive queue holds frames only
    BoardCanObject filled{};
    filled.timeStamp = GetTickCount();
    filled.identifier = frame.id;
    filled.length = static_cast<uint8_t>(frame.dlc & 0x0F);
    memcpy(filled.data, frame.data, sizeof filled.data);
    memcpy(object, &filled, sizeof filled);
    return true;
}

} // namespace

VCI_ENTRY VCI_PrepareBoard(uint32_t boardType, uint16_t location, uint8_t irq, uint32_t reserved1,
                           uint32_t reserved2, uint32_t reserved3)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_PrepareBoard", boardType, location, irq, reserved1, reserved2, reserved3);
    return call.Run(Prepare, AsBoardHandle);
}

VCI_ENTRY VCI2_PrepareBoard(uint32_t boardType, uint32_t hwEntry, const char* text, uint32_t length,
                            uint32_t reserved1, uint32_t reserved2, uint32_t reserved3)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI2_PrepareBoard", boardType, hwEntry, text, length, reserved1, reserved2,
                      reserved3);
    if (text != nullptr) {
        call.Payload(text, length); // the hub reads and keeps at most SIMHUB_MAX_PAYLOAD bytes
    }
    return call.Run(Prepare, AsBoardHandle);
}

VCI_ENTRY VCI_InitCan(int16_t board, uint8_t line, uint8_t bt0, uint8_t bt1, uint8_t mode)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_InitCan", board, line, bt0, bt1, mode);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        if (!IsBoard(board) || line != kOnlyLine) {
            return kFailure;
        }
        g_board.timingSet = true;
        g_board.bt0 = bt0;
        g_board.bt1 = bt1;
        g_board.lineReset = true;
        return kSuccess;
    });
}

VCI_ENTRY VCI_SetAccMask(int16_t board, uint8_t line, uint32_t identifier, uint32_t mask)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_SetAccMask", board, line, identifier, mask);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        return IsBoard(board) && line == kOnlyLine ? kSuccess : kFailure;
    });
}

VCI_ENTRY VCI_ConfigQueue(int16_t board, uint8_t line, uint8_t kind, uint16_t size, uint16_t limit,
                          uint16_t timeout, uint16_t mode, uint16_t* queue)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_ConfigQueue", board, line, kind, size, limit, timeout, mode, queue);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        if (!IsBoard(board) || line != kOnlyLine || queue == nullptr) {
            return kFailure;
        }
        if (kind == kQueueTransmit) {
            g_board.txQueue = static_cast<uint16_t>(simhub_get_value("board.tx_queue", kDefaultTxQueue));
            g_board.txConfigured = true;
            *queue = g_board.txQueue;
            return kSuccess;
        }
        if (kind == kQueueReceive) {
            g_board.rxQueue = static_cast<uint16_t>(simhub_get_value("board.rx_queue", kDefaultRxQueue));
            g_board.rxConfigured = true;
            *queue = g_board.rxQueue;
            return kSuccess;
        }
        return kFailure;
    });
}

VCI_ENTRY VCI_AssignRxQueObj(int16_t board, uint16_t queue, uint8_t mode, uint32_t identifier, uint32_t mask)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_AssignRxQueObj", board, queue, mode, identifier, mask);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        const bool known = IsBoard(board) && g_board.rxConfigured && queue == g_board.rxQueue;
        return known ? kSuccess : kFailure;
    });
}

VCI_ENTRY VCI_StartCan(int16_t board, uint8_t line)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_StartCan", board, line);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        if (!IsBoard(board) || line != kOnlyLine) {
            return kFailure;
        }
        if (g_board.port < 0) {
            g_board.port = simhub_port_open(kPortOwner);
            if (g_board.port < 0) {
                return kFailure;
            }
            simhub_library_port_set(SIM_LIB_BOARD, g_board.port);
        } else if (g_board.lineReset) {
            simhub_port_restart(g_board.port); // a controller that was set up again leaves bus-off
        }
        g_board.lineReset = false;
        simhub_port_set_rate(g_board.port, g_board.timingSet ? simhub_rate_from_timing(g_board.bt0, g_board.bt1) : 0);
        return kSuccess;
    });
}

VCI_ENTRY VCI_ReadQueObj(int16_t board, uint16_t queue, uint16_t count, BoardCanObject* objects)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_ReadQueObj", board, queue, count, objects);
    Locked lock(g_lock);
    const auto scripted = [&](int32_t result) {
        if (result > 0 && objects != nullptr && TakeFrame(objects)) {
            call.Payload(objects, sizeof *objects); // a scripted positive count still takes a waiting frame
        }
        return result;
    };
    return call.Run(
        [&]() -> int32_t {
            if (!IsBoard(board) || !g_board.rxConfigured || queue != g_board.rxQueue || objects == nullptr) {
                return kReadFailure;
            }
            if (count == 0 || !TakeFrame(objects)) {
                return 0;
            }
            call.Payload(objects, sizeof *objects);
            return 1;
        },
        scripted);
}

VCI_ENTRY VCI_TransmitObj(int16_t board, uint16_t queue, uint32_t identifier, uint32_t length, const uint8_t* data)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_TransmitObj", board, queue, identifier, length, data);
    SimFrame frame{};
    frame.id = identifier;
    frame.dlc = static_cast<uint8_t>(length & 0x0F);
    const uint32_t carried = length < sizeof frame.data ? length : static_cast<uint32_t>(sizeof frame.data);
    if (data != nullptr) {
        memcpy(frame.data, data, carried);
        call.Payload(frame.data, carried);
    }
    return call.Run([&]() -> int32_t {
        if (data == nullptr && carried != 0) {
            return kFailure;
        }
        int port = -1;
        {
            Locked lock(g_lock);
            if (!IsBoard(board) || !g_board.txConfigured || queue != g_board.txQueue) {
                return kFailure;
            }
            port = g_board.port;
        }
        if (port < 0) {
            return kFailure;
        }
        standin::BusOffAtScriptedSend("board.bus_off_at_send", "VCI_TransmitObj", port);
        // Refused as any transmit is refused: a full transmit queue, a controller that is bus-off.
        return simhub_port_send(port, &frame) == SIM_SEND_DONE ? kSuccess : kFailure;
    });
}

VCI_ENTRY VCI_CancelBoard(int16_t board)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_CancelBoard", board);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        if (!IsBoard(board)) {
            return kFailure;
        }
        CancelBoard();
        return kSuccess;
    });
}

VCI_ENTRY VCI_ResetCan(int16_t board, uint8_t line)
{
    RecordedCall call(SIM_LIB_BOARD, "VCI_ResetCan", board, line);
    return call.Run([&]() -> int32_t {
        Locked lock(g_lock);
        if (!IsBoard(board) || line != kOnlyLine) {
            return kFailure;
        }
        g_board.lineReset = true;
        return kSuccess;
    });
}
