// The folders of the build tree as the programs in bin/ find them, and the
// set-up that every program which drives KOVRANE.dll against the stand-ins
// makes once per process.
#pragma once

#include <string>

std::string ProgramPath();      // this executable
std::string ProgramDirectory(); // bin/, where KOVRANE.dll lies
std::string DriverPath();       // bin/KOVRANE.dll
std::string StandInDirectory(); // sim/
std::string VariantDirectory(const std::string& name); // sim/variants/<name>

// A simulated bus of this process's own (KOVRANE_SIM_BUS=<prefix>-<pid>, which
// child processes inherit), with no stand-in hidden by the environment.
void UseOwnBus(const char* busPrefix);
// Puts a folder in front of the search path that the driver's loads by plain
// file name take (PATH as the process started, with the folder first).
void PutInFrontOfSearchPath(const std::string& folder);
