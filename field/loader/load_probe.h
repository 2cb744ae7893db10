// --load: a library loaded for real in a child process of its own, with a
// time limit, so that a crash or a hang of its start-up code cannot take the
// caller down. The child is a program that answers kLoadProbeArgument
// (kovrane-host does); it loads the library, looks up the entry points and
// writes one answer line per fact to its standard output.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

enum class LoadProbeOutcome {
    Loaded,     // LoadLibrary succeeded; missingEntries lists what GetProcAddress did not find
    Refused,    // LoadLibrary failed with windowsError
    Crashed,    // the child ended with exception code crashCode
    TimedOut,   // the child did not answer within the time limit and was ended
    NotStarted, // the probe program could not be started (windowsError says why)
};

struct LoadProbeResult {
    LoadProbeOutcome outcome = LoadProbeOutcome::NotStarted;
    DWORD windowsError = 0;
    DWORD crashCode = 0;
    std::vector<std::string> missingEntries;
    std::string text; // one line in words, e.g. "LoadLibrary failed with Windows error 126 (...)"
};

struct LoadProbeOptions {
    std::string probeProgram; // the program that answers kLoadProbeArgument; empty: this program
    std::string dllDirectory; // set with SetDllDirectory in the child before the load, or empty
    DWORD timeoutMs = 10000;
};

// Starts probeProgram with kLoadProbeArgument, the path and the entry names,
// waits at most timeoutMs and reads its answer.
LoadProbeResult ProbeLibraryLoad(const std::string& path, std::span<const char* const> entries,
                                 const LoadProbeOptions& options);

// The child's side: "<program> --load-probe [--dll-dir DIR] PATH [ENTRY...]"
// loads PATH, looks up each entry, prints its answer and returns. A program
// that offers the probe calls this when its first argument is kLoadProbeArgument.
inline constexpr char kLoadProbeArgument[] = "--load-probe";
int RunLoadProbeChild(int argc, char** argv);
