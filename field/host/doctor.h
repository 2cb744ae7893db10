// kovrane-host doctor: what the driver will load, read and do at its next
// CANOpen, found without opening a line and without running vendor code.
// Libraries are read as files; the registry is read by the driver's own
// rules. With a bit rate to open at, it then opens the line once and says
// which libraries the driver really loaded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "backends/board_bit_timing.h"

// How the registry is opened: the view that the 32-bit driver reads, and the
// 64-bit view on 64-bit Windows (null where there is none).
struct RegistryViews {
    HKEY (*open)(HKEY root, const char* path) = nullptr;
    HKEY (*open64)(HKEY root, const char* path) = nullptr;
};
// The views of this system: 32-bit reads as the driver makes them, and the
// 64-bit view when this process runs on 64-bit Windows.
RegistryViews SystemRegistryViews();

struct DoctorOptions {
    std::string driverPath; // KOVRANE.dll to examine (and load with --open)
    std::string dllDir;     // the folder set with SetDllDirectory, or empty
    bool open = false;      // open the line at rate, then close it again
    bool haveRate = false;
    std::uint32_t rate = 0; // kbit/s
    RegistryViews views{};
};

// Which way the next CANOpen goes, as far as it can be known without opening.
enum class PredictedPath {
    ChannelFirst,  // the channel library loads: the channel path with a device, else the board path
    ChannelFails,  // the channel library loads but lacks an entry point it calls: CANOpen returns 0
    Board,         // the board path
    BoardBlocked,  // the board path, which cannot open (reason in the problems)
};

struct DoctorPrediction {
    PredictedPath path = PredictedPath::Board;
    bool boardFromProfile = true;   // false: the hardware registry, if its version check accepts
    std::uint32_t boardType = 1;    // from the profile (1 when the hardware registry gives it)
    std::string boardLibrary;       // the full path of the board library, empty when not found
    BoardTimingPair timing{};       // for the rate
    std::uint32_t runsAt = 0;       // the rate the board's controller runs at
};

struct DoctorReport {
    std::string text;           // the report, line by line
    std::string diagnosis;      // one line: why a CANOpen fails, or which path it takes
    int problems = 0;
    bool blocking = false;      // something blocks a line
    DoctorPrediction prediction;
    int openResult = -1;        // with --open: what CANOpen returned
    std::string loadedChannel;  // with --open: the library paths loaded in this process after CANOpen
    std::string loadedBoard;
};

DoctorReport RunDoctor(const DoctorOptions& options);
