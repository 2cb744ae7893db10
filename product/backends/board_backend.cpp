// The board back-end: loading the board library, preparing and starting the
// board, its queues, send and receive.
#include "backends/board_backend.h"

#include <windows.h>

#include <cstring>

#include "backends/board_bit_timing.h"
#include "interfaces/can_frame_limit.h"
#include "core/driver_state.h"
#include "core/frame_trace.h"
#include "interfaces/board_interface.h"
#include "interfaces/entry_table.h"

namespace {

// BoardApi: looked up afresh at every load of the board library.
constinit EntryTable<BoardEntry, kBoardEntryNames.size()> boardApi{};

constexpr std::uint8_t kTransmitQueueKind = 0;
constexpr std::uint8_t kReceiveQueueKind = 1;
constexpr std::uint16_t kTransmitQueueSize = 100;
constexpr std::uint16_t kReceiveQueueSize = 500;
constexpr std::uint16_t kReceiveQueueSeventh = 100;
constexpr std::uint8_t kAssignMode = 1;
constexpr std::uint16_t kObjectsPerRead = 1;
constexpr std::uint32_t kFilterAccMask = 0xFFFFFFFF;
constexpr std::uint32_t kFilterAssignMask = 0x7FF;
constexpr std::uint8_t kUnfilledByte = 0xFF;

std::uint16_t Board()
{
    return static_cast<std::uint16_t>(driverState.boardHandle);
}

bool PrepareBoard(const BoardConfiguration& configuration)
{
    std::int32_t prepared = 0;
    if (driverState.registryMode) {
        const auto prepare = boardApi.Get<Vci2PrepareBoardFn>(BoardEntry::VCI2_PrepareBoard);
        if (prepare == nullptr) {
            return false;
        }
        const BoardInfoText info = ExtractInfoText(configuration.entryConfig);
        prepared = prepare(configuration.boardType, configuration.hwEntry, info.text.data(), info.length, 0, 0, 0);
    } else {
        const auto prepare = boardApi.Get<VciPrepareBoardFn>(BoardEntry::VCI_PrepareBoard);
        if (prepare == nullptr) {
            return false;
        }
        prepared = prepare(configuration.boardType, static_cast<std::uint16_t>(driverState.boardLocation),
                           static_cast<std::uint8_t>(driverState.boardIrq), 0, 0, 0);
    }
    driverState.boardHandle = static_cast<std::int16_t>(prepared);
    return driverState.boardHandle >= 0;
}

// Initialises and starts CAN line canLine with its two queues; each call must
// return exactly 1.
bool StartBoardLine(BoardTimingPair timing)
{
    const auto initCan = boardApi.Get<VciInitCanFn>(BoardEntry::VCI_InitCan);
    const auto setAccMask = boardApi.Get<VciSetAccMaskFn>(BoardEntry::VCI_SetAccMask);
    const auto configQueue = boardApi.Get<VciConfigQueueFn>(BoardEntry::VCI_ConfigQueue);
    const auto assign = boardApi.Get<VciAssignRxQueObjFn>(BoardEntry::VCI_AssignRxQueObj);
    const auto start = boardApi.Get<VciStartCanFn>(BoardEntry::VCI_StartCan);
    const std::uint16_t board = Board();
    const std::uint8_t line = driverState.canLine;

    if (initCan == nullptr || initCan(board, line, timing.bt0, timing.bt1, 0) != 1) {
        return false;
    }
    if (setAccMask == nullptr || setAccMask(board, line, 0, 0) != 1) {
        return false;
    }
    if (configQueue == nullptr ||
        configQueue(board, line, kTransmitQueueKind, kTransmitQueueSize, 0, 0, 0, &driverState.txQueue) != 1 ||
        configQueue(board, line, kReceiveQueueKind, kReceiveQueueSize, 0, 0, kReceiveQueueSeventh,
                    &driverState.rxQueue) != 1) {
        return false;
    }
    if (assign == nullptr || assign(board, driverState.rxQueue, kAssignMode, 0, 0) != 1) {
        return false;
    }
    if (start == nullptr || start(board, line) != 1) {
        return false;
    }
    return true;
}

// Cancels the held board through the library whose entry points boardApi
// holds, when it has VCI_CancelBoard, and forgets it.
void ForgetBoard()
{
    const auto cancel = boardApi.Get<VciCancelBoardFn>(BoardEntry::VCI_CancelBoard);
    if (driverState.boardHandle != kNoBoard && cancel != nullptr) {
        cancel(Board());
    }
    driverState.boardHandle = kNoBoard;
    driverState.boardSetUp = false;
    driverState.boardLineRuns = false;
}

} // namespace

bool OpenBoardPath(std::uint32_t bitRate, const BoardConfiguration& configuration, const char* boardLibraryName)
{
    // The driver holds one load of the board library at most: an earlier load
    // is dropped once the new one has been made. A held board never outlives
    // the load that holds it: when the new load fails or gives another
    // module, the board is cancelled through the earlier library (boardApi
    // still holds its entry points) and forgotten before that load goes. A
    // new load of the same module keeps the board.
    const HMODULE earlier = driverState.boardLibrary;
    driverState.boardLibrary = LoadLibraryA(boardLibraryName);
    if (earlier != nullptr) {
        if (driverState.boardLibrary != earlier) {
            ForgetBoard();
        }
        FreeLibrary(earlier);
    }
    if (driverState.boardLibrary == nullptr) {
        return false;
    }
    boardApi.LookUp(driverState.boardLibrary, kBoardEntryNames);
    const BoardTimingPair timing = LookupBoardBitTiming(bitRate);

    // A held board answers for itself when its line runs at this rate (1),
    // and so does a held prepare failure code at this rate (0). Any other
    // held board is given up and the board set up anew. A library without
    // VCI_CancelBoard cannot give a board up, nor set it up again: a held
    // board answers 1 only at the rate of its running line and 0 for anything
    // else, until CANClose frees the library.
    if (driverState.boardHandle != kNoBoard) {
        const bool runsAtThisRate = driverState.boardLineRuns && bitRate == driverState.lastBoardRate;
        const bool heldFailureAtThisRate = driverState.boardHandle < 0 && bitRate == driverState.lastBoardRate;
        if (runsAtThisRate) {
            return true;
        }
        const bool canGiveUp = boardApi.Has(BoardEntry::VCI_CancelBoard);
        if (heldFailureAtThisRate || !canGiveUp) {
            return false;
        }
        ForgetBoard();
    }

    driverState.boardSetUp = false;
    driverState.boardLineRuns = false;
    if (!PrepareBoard(configuration) || !StartBoardLine(timing)) {
        return false;
    }
    driverState.lastBoardRate = bitRate;
    driverState.boardSetUp = true;
    driverState.boardLineRuns = true;
    return true;
}

bool BoardSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data)
{
    FrameTrace(kTraceSendLabel, data, length);
    const auto transmit = boardApi.Get<VciTransmitObjFn>(BoardEntry::VCI_TransmitObj);
    return transmit != nullptr && transmit(Board(), driverState.txQueue, identifier, length, data) == 1;
}

bool BoardReceive(std::uint32_t startTick, std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                  std::uint32_t timeoutMs)
{
    const auto read = boardApi.Get<VciReadQueObjFn>(BoardEntry::VCI_ReadQueObj);
    if (read == nullptr) {
        return false;
    }
    const std::uint32_t wanted = *identifier;
    BoardCanObject object{};
    object.identifier = wanted;

    std::uint32_t elapsed = GetTickCount() - startTick;
    FrameTrace(kTraceWaitStartLabel, nullptr, 0);
    // A line that does not run (no board, a held failure code, a set-up that
    // did not complete, a controller reset and not started again) delivers
    // nothing: the wait ends at once instead of polling until the timeout.
    if (!driverState.boardLineRuns) {
        FrameTrace(kTraceWaitEndLabel, nullptr, 0);
        return false;
    }
    std::int32_t count = 0;
    while (elapsed <= timeoutMs) {
        count = read(Board(), driverState.rxQueue, kObjectsPerRead, &object);
        if (object.identifier != wanted) {
            count = 0; // a frame of another identifier is taken from the queue and dropped
        }
        elapsed = GetTickCount() - startTick;
        if (count != 0) {
            break;
        }
    }
    FrameTrace(kTraceWaitEndLabel, nullptr, 0);
    if (count <= 0) {
        return false;
    }

    std::memset(data, kUnfilledByte, kMaxFrameData);
    *identifier = object.identifier;
    const std::uint32_t dlc = object.lengthInfo & kBoardDlcMask;
    *length = dlc;
    const std::uint32_t copied = dlc < kMaxFrameData ? dlc : kMaxFrameData;
    std::memcpy(data, object.data, copied);
    FrameTrace(kTraceReceiveLabel, data, copied);
    return true;
}

bool BoardSetReceiveMask(std::uint32_t identifier)
{
    if (identifier == driverState.receiveFilterId) {
        return true;
    }
    const auto reset = boardApi.Get<VciResetCanFn>(BoardEntry::VCI_ResetCan);
    const auto setAccMask = boardApi.Get<VciSetAccMaskFn>(BoardEntry::VCI_SetAccMask);
    const auto assign = boardApi.Get<VciAssignRxQueObjFn>(BoardEntry::VCI_AssignRxQueObj);
    const auto start = boardApi.Get<VciStartCanFn>(BoardEntry::VCI_StartCan);
    if (reset == nullptr || setAccMask == nullptr || assign == nullptr || start == nullptr) {
        return false;
    }
    // From VCI_ResetCan on, the controller is in no known state until the
    // whole change has gone through: a failure at any step leaves the line
    // not running. A change that goes through starts the line again, on a
    // board whose set-up had completed.
    const std::uint16_t board = Board();
    const std::uint8_t line = driverState.canLine;
    driverState.boardLineRuns = false;
    if (reset(board, line) == 0 || setAccMask(board, line, identifier, kFilterAccMask) != 1 ||
        assign(board, driverState.rxQueue, kAssignMode, identifier, kFilterAssignMask) == 0 ||
        start(board, line) == 0) {
        return false;
    }
    driverState.boardLineRuns = driverState.boardSetUp;
    driverState.receiveFilterId = identifier;
    return true;
}

void BoardClose()
{
    if (driverState.boardLibrary != nullptr) {
        ForgetBoard();
        FreeLibrary(driverState.boardLibrary);
        driverState.boardLibrary = nullptr;
    }
    driverState.boardHandle = kNoBoard;
    driverState.boardSetUp = false;
    driverState.boardLineRuns = false;
}
