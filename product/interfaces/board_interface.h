// Records and entry points of the board-interface library (VCI11UN6.DLL or the
// file that "VCIDLL" names), as the board back-end uses them.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "interfaces/entry_names.h"

static_assert(std::endian::native == std::endian::little, "the vendor records are little-endian");

// The board library's file name unless the driver key's "VCIDLL" names another.
inline constexpr char kDefaultBoardLibraryName[] = "VCI11UN6.DLL";

// One CAN object of a board queue: 18 bytes, no gaps, data from byte 9.
#pragma pack(push, 1)
struct BoardCanObject {
    std::uint32_t timeStamp;
    std::uint32_t identifier;
    std::uint8_t lengthInfo; // bits 0-3 data length code; bits 4-7 belong to the board library
    std::uint8_t data[8];
    std::uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(BoardCanObject) == 18);
static_assert(offsetof(BoardCanObject, timeStamp) == 0);
static_assert(offsetof(BoardCanObject, identifier) == 4);
static_assert(offsetof(BoardCanObject, lengthInfo) == 8);
static_assert(offsetof(BoardCanObject, data) == 9);
static_assert(offsetof(BoardCanObject, reserved) == 17);

constexpr std::uint8_t kBoardDlcMask = 0x0F;

using VciPrepareBoardFn = std::int32_t(WINAPI*)(std::uint32_t boardType, std::uint16_t location,
                                                std::uint8_t irq, std::uint32_t, std::uint32_t,
                                                std::uint32_t);
using Vci2PrepareBoardFn = std::int32_t(WINAPI*)(std::uint32_t boardType, std::uint32_t hwEntry,
                                                 const char* text, std::uint32_t textLength,
                                                 std::uint32_t, std::uint32_t, std::uint32_t);
using VciInitCanFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint8_t line, std::uint8_t bt0,
                                           std::uint8_t bt1, std::uint8_t mode);
using VciSetAccMaskFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint8_t line,
                                              std::uint32_t identifier, std::uint32_t mask);
using VciConfigQueueFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint8_t line, std::uint8_t kind,
                                               std::uint16_t size, std::uint16_t, std::uint16_t,
                                               std::uint16_t seventh, std::uint16_t* queue);
using VciAssignRxQueObjFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint16_t queue,
                                                  std::uint8_t mode, std::uint32_t identifier,
                                                  std::uint32_t mask);
using VciStartCanFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint8_t line);
using VciReadQueObjFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint16_t queue, std::uint16_t count,
                                              BoardCanObject* object);
using VciTransmitObjFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint16_t queue,
                                               std::uint32_t identifier, std::uint32_t length,
                                               const std::uint8_t* data);
using VciCancelBoardFn = std::int32_t(WINAPI*)(std::uint16_t board);
using VciResetCanFn = std::int32_t(WINAPI*)(std::uint16_t board, std::uint8_t line);

// BoardApi: the 11 entry points, looked up by name in this order (the list
// below).
enum class BoardEntry : std::size_t {
    VCI_PrepareBoard,
    VCI2_PrepareBoard,
    VCI_InitCan,
    VCI_SetAccMask,
    VCI_ConfigQueue,
    VCI_AssignRxQueObj,
    VCI_StartCan,
    VCI_ReadQueObj,
    VCI_TransmitObj,
    VCI_CancelBoard,
    VCI_ResetCan,
    count
};

// The one list of the board entry points: enumerator and look-up name.
inline constexpr std::array<EntryName<BoardEntry>, static_cast<std::size_t>(BoardEntry::count)> kBoardEntryList{{
    {BoardEntry::VCI_PrepareBoard, "VCI_PrepareBoard"},
    {BoardEntry::VCI2_PrepareBoard, "VCI2_PrepareBoard"},
    {BoardEntry::VCI_InitCan, "VCI_InitCan"},
    {BoardEntry::VCI_SetAccMask, "VCI_SetAccMask"},
    {BoardEntry::VCI_ConfigQueue, "VCI_ConfigQueue"},
    {BoardEntry::VCI_AssignRxQueObj, "VCI_AssignRxQueObj"},
    {BoardEntry::VCI_StartCan, "VCI_StartCan"},
    {BoardEntry::VCI_ReadQueObj, "VCI_ReadQueObj"},
    {BoardEntry::VCI_TransmitObj, "VCI_TransmitObj"},
    {BoardEntry::VCI_CancelBoard, "VCI_CancelBoard"},
    {BoardEntry::VCI_ResetCan, "VCI_ResetCan"},
}};
static_assert(RowsInEntryOrder(kBoardEntryList), "each row of kBoardEntryList sits at its entry's index");
static_assert(NamesDistinct(kBoardEntryList));

inline constexpr std::array<const char*, kBoardEntryList.size()> kBoardEntryNames = NamesOf(kBoardEntryList);

// The entry points without which the board path's CANOpen returns 0: the
// prepare call of its configuration source (VCI2_PrepareBoard from the
// hardware registry, VCI_PrepareBoard from the profile) and the five calls
// that start the line. The others serve the open line and its close.
constexpr bool IsOpenBoardEntry(BoardEntry entry, bool registryMode)
{
    switch (entry) {
    case BoardEntry::VCI_PrepareBoard:
        return !registryMode;
    case BoardEntry::VCI2_PrepareBoard:
        return registryMode;
    case BoardEntry::VCI_InitCan:
    case BoardEntry::VCI_SetAccMask:
    case BoardEntry::VCI_ConfigQueue:
    case BoardEntry::VCI_AssignRxQueObj:
    case BoardEntry::VCI_StartCan:
        return true;
    default:
        return false;
    }
}
static_assert(IsOpenBoardEntry(BoardEntry::VCI2_PrepareBoard, true) && !IsOpenBoardEntry(BoardEntry::VCI_ReadQueObj, false));
