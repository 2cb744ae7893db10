// The tests', the soak tool's and the benchmark's way of starting programs, on
// the tool kit's launcher (toolkit/child_process.h): a program run to its end
// with its output taken (RunProgram), or in the background
// (BackgroundProgram). Paths of the build tree: harness/build_folders.h.
#pragma once

#include <windows.h>

#include <string>

#include "harness/build_folders.h"
#include "toolkit/child_process.h"

// A command line that runs program (a path) with arguments.
std::string CommandLine(const std::string& program, const std::string& arguments);

struct ProgramResult {
    bool started = false;
    bool timedOut = false; // still running at the deadline, and ended
    DWORD exitCode = 0;
    std::string output; // standard output and standard error together
};

// Runs a command line to its end with input as its standard input; a program
// still running after timeoutMs is ended and reported as timed out.
ProgramResult RunProgram(const std::string& commandLine, const std::string& input = "", DWORD timeoutMs = 30000);

using BackgroundProgram = ChildProcess;
