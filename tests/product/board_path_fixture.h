// The board path's fixture and helpers: the board library present, the
// channel and hardware-registry libraries absent, a hardware profile
// configured; the board calls of the stand-in's record and the script of its
// next results. Shared by the board path's suites (opening, the held board,
// the open line's exports).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace board_path {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

// What the board stand-in hands out unless told otherwise.
inline constexpr std::uint32_t kStandInBoard = 2;
inline constexpr std::uint32_t kStandInRxQueue = 0x22;

// The profile that the tests configure: board type, location and interrupt
// with bits above the ones the prepare call takes.
inline constexpr std::uint32_t kProfileBoardType = 5;
inline constexpr std::uint32_t kProfileLocation = 0x1ABCD;
inline constexpr std::uint32_t kProfileIrq = 0x10F;

// The hardware entry of the hardware-registry stand-in.
inline constexpr std::uint32_t kEntryBoardType = 0x21;
inline constexpr std::uint32_t kEntryNumber = 6;
inline constexpr char kEntryText[] = "Simulated board"; // the stand-in's text of every entry

inline const Names kOpenSequence{
    "VCI_PrepareBoard", "VCI_InitCan",        "VCI_SetAccMask", "VCI_ConfigQueue",
    "VCI_ConfigQueue",  "VCI_AssignRxQueObj", "VCI_StartCan",
};
inline const Names kMaskSequence{"VCI_ResetCan", "VCI_SetAccMask", "VCI_AssignRxQueObj", "VCI_StartCan"};

// The first `count` names.
Names Prefix(const Names& names, std::size_t count);
std::vector<std::uint32_t> ArgsOf(const SimCall& call);
// The board calls recorded from position `mark` of the whole record on.
std::vector<SimCall> BoardCallsSince(std::uint32_t mark);
Names BoardNamesSince(std::uint32_t mark);
// The board handle that a call names (its first argument).
std::int16_t BoardArg(const SimCall& call);
std::uint32_t CallsSoFar(const char* entry);
// Makes the next call of that entry return the value.
void ScriptNext(const char* entry, std::int32_t value);

// What one CANReceive gave, from outputs filled with marks beforehand.
struct Received {
    int result = -1;
    std::uint32_t identifier = 0;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
};

inline constexpr std::uint32_t kUntouchedLength = 0x77;
inline constexpr std::uint8_t kUntouchedByte = 0xAA;

// The outputs still hold the marks that Receive put there.
void ExpectUntouched(const Received& out, std::uint32_t wanted);

class BoardPathTest : public DriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void SetProfile();
    static void UseBoardLibrary(const std::string& file);
    static void RemoveBoardLibraryName();
    // The hardware-registry library present, accepted and with a default entry.
    static void AcceptHardwareRegistry();

    void OpenLine(std::uint32_t bitRate = 125) { ASSERT_EQ(Open(bitRate), 1); }
    static void Inject(const SimFrame& frame) { ASSERT_EQ(simhub_inject(SIM_LIB_BOARD, &frame), 1); }
    Received Receive(std::uint32_t wanted, std::uint32_t timeoutMs);
};

} // namespace board_path
