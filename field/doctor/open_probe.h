// doctor --open: the line opened once in a child process of its own, with a
// time limit, so that vendor start-up code that hangs or crashes in the open
// cannot take the doctor down. The child is a program that answers
// kOpenProbeArgument (kovrane-host does): it loads the driver, opens the line
// at the rate, names the vendor libraries then loaded, closes the line and
// writes one answer line per fact to its standard output. With the trace
// asked for, it captures its own debugger output (the driver's trace lines,
// which only the writing process sees in-process) and writes each line as it
// comes, so that the lines written before a hang are kept too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

enum class OpenProbeOutcome {
    Closed,     // CANOpen returned and CANClose returned: result says what CANOpen gave
    OpenHung,   // CANOpen did not return within the time limit; the child was ended
    CloseHung,  // CANOpen returned, CANClose did not within the time limit; the child was ended
    Crashed,    // the child ended before it finished, with exit code crashCode
    NotStarted, // the probe program could not be started (windowsError), or did not load the driver
};

struct OpenProbeRequest {
    std::string probeProgram; // the program that answers kOpenProbeArgument; empty: this program
    std::string driverPath;   // KOVRANE.dll
    std::string dllDirectory; // set with SetDllDirectory in the child before the driver loads, or empty
    std::string boardFile;    // the board library's file name, to tell whether it is loaded after the open
    std::uint32_t rate = 125; // kbit/s
    bool trace = false;       // capture the driver's trace lines of the open
    DWORD timeoutMs = 10000;  // for the open and the close together
};

struct OpenProbeResult {
    OpenProbeOutcome outcome = OpenProbeOutcome::NotStarted;
    int result = -1;          // what CANOpen returned (with Closed and CloseHung)
    std::string channel;      // the full paths of the vendor libraries loaded in the child after CANOpen
    std::string board;
    std::vector<std::string> trace; // the driver's trace lines, up to the end or the hang
    DWORD windowsError = 0;   // NotStarted: why the program did not start
    DWORD crashCode = 0;      // Crashed: the child's exit code
    std::string text;         // what went wrong, in words (empty with Closed)
};

OpenProbeResult ProbeOpen(const OpenProbeRequest& request);

// The child's side: "<program> --open-probe [--dll-dir DIR] [--trace] [--board FILE] DRIVER RATE".
inline constexpr char kOpenProbeArgument[] = "--open-probe";
int RunOpenProbeChild(int argc, char** argv);
