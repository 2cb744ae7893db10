// What the doctor is asked (DoctorOptions) and what it gives back
// (DoctorReport): the sections of its report, its findings, the prediction of
// the next CANOpen and, with --open, what that open did. The checks fill it in
// (doctor_checks.h); doctor.h runs them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backends/board_bit_timing.h"
#include "field/doctor/doctor_finding.h"

// How the registry is opened: the view that the 32-bit driver reads, and the
// 64-bit view on 64-bit Windows (null where there is none). Each gives the
// Windows error of the open (ERROR_SUCCESS with the key).
struct RegistryViews {
    LONG (*open)(HKEY root, const char* path, HKEY& key) = nullptr;
    LONG (*open64)(HKEY root, const char* path, HKEY& key) = nullptr;
};
// The views of this system: 32-bit reads as the driver makes them, and the
// 64-bit view when this process runs on 64-bit Windows.
RegistryViews SystemRegistryViews();

struct DoctorOptions {
    std::string driverPath; // KOVRANE.dll to examine (and load with --open)
    std::string dllDir;     // the folder set with SetDllDirectory, or empty
    std::string hostDir;    // the host server's folder (searched first), or empty: this program's
    bool open = false;      // open the line at rate, then close it again
    bool haveRate = false;
    std::uint32_t rate = 0; // kbit/s
    bool captureTrace = false; // with open: keep the driver's trace lines of that open
    bool load = false;      // load each library for real in a child process (--load)
    std::string probeProgram; // the program that answers the load probe and the open's; empty: this program
    DWORD timeLimitMs = 10000; // for the open and for each load in a child process (--time-limit)
    RegistryViews views{};
};

// Which way the next CANOpen goes, as far as it can be known without opening.
enum class PredictedPath {
    ChannelFirst,  // the channel library loads: the channel path with a device, else the board path
    ChannelFails,  // the channel library loads but lacks an entry point it calls: CANOpen returns 0
    Board,         // the board path
    BoardBlocked,  // the board path, which cannot open (the cause is among the errors)
};
const char* PredictedPathName(PredictedPath path);

struct DoctorPrediction {
    PredictedPath path = PredictedPath::Board;
    std::string channelLibrary;     // the full path of the channel library that loads, or empty
    bool boardFromProfile = true;   // false: the hardware registry, if its version check accepts
    std::uint32_t boardType = 1;    // from the profile (1 when the hardware registry gives it)
    std::string boardLibrary;       // the full path of the board library, empty when not found
    std::uint32_t rate = 0;         // the rate predicted for (125 without one)
    BoardTimingPair timing{};       // for the rate
    std::uint32_t runsAt = 0;       // the rate the board's controller runs at
};

// One section of the report: a title and the lines under it.
struct DoctorSection {
    std::string title;
    std::vector<std::string> lines;
};

// A file that the doctor looked at, for the support report.
struct ExaminedFile {
    std::string path;
    std::string version;
};

// A registry key that the driver reads, for the support report.
struct ReadKey {
    HKEY root;
    std::string path;
};

struct DoctorOpen {
    bool ran = false;
    int result = -1;          // what CANOpen returned (-1 when it did not return)
    std::string failure;      // the open did not end as it should (a hang, a crash), in words; else empty
    std::string channel;      // the library paths loaded in this process after CANOpen
    std::string board;
    std::vector<std::string> trace; // the driver's trace lines of that open (with captureTrace)
};

struct DoctorReport {
    std::vector<DoctorSection> sections;
    Findings findings;
    DoctorPrediction prediction;
    DoctorOpen open;
    std::vector<ExaminedFile> files;
    std::vector<ReadKey> keys;

    int Count(Severity severity) const;
    bool HasError() const { return Count(Severity::error) > 0; }
    // The first error, or null: the cause that the console names after a failed open.
    const Finding* FirstError() const;
};
