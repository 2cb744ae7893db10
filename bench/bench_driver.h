// KOVRANE.dll as the benchmark drives it: loaded from the program's folder,
// with the stand-ins of sim/ on the search path, a scratch registry and a
// simulated bus of this run's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "standins/hub/simhub.h"

// The bit rate of every line that the benchmark opens, in kbit/s.
constexpr std::uint32_t kBenchRate = 125;

std::string ProgramPath();      // this executable
std::string ProgramDirectory(); // bin/, where KOVRANE.dll lies

// Once per process, before anything else: the stand-ins on the search path,
// the bus name (inherited by the sender process) and the scratch registry.
// False, with a message, when something is missing.
bool PrepareBenchEnvironment();
void ReleaseBenchEnvironment();

// The hub and the registry as a fresh measurement wants them: every library
// present, one channel device, defaults everywhere.
void ResetSimulation();

// Which way CANOpen goes.
enum class BenchPath {
    channel,       // vcinpl.dll with one device
    board,         // no channel library, no hardware-registry library: the tool profile
    boardRegistry, // no channel library; Xat11reg.dll accepted
};
const char* BenchPathName(BenchPath path);
// ResetSimulation, and the search path set to the libraries of the path: the
// ones that it does without are not there at all.
void EnterPath(BenchPath path);

class BenchDriver {
public:
    BenchDriver() = default;
    BenchDriver(const BenchDriver&) = delete;
    BenchDriver& operator=(const BenchDriver&) = delete;
    ~BenchDriver() { Unload(); }

    // Loads KOVRANE.dll afresh; false, with a message, when it cannot.
    bool Load();
    void Unload();

    int Open(std::uint32_t bitRate) const { return open_(bitRate); }
    int Close() const { return close_(); }
    int Send(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data) const
    {
        return send_(identifier, length, data);
    }
    int Receive(std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data, std::uint32_t timeoutMs) const
    {
        return receive_(identifier, length, data, timeoutMs);
    }

private:
    HMODULE module_ = nullptr;
    int(__cdecl* close_)() = nullptr;
    int(__cdecl* open_)(std::uint32_t) = nullptr;
    int(__cdecl* receive_)(std::uint32_t*, std::uint32_t*, std::uint8_t*, std::uint32_t) = nullptr;
    int(__cdecl* send_)(std::uint32_t, std::uint32_t, const std::uint8_t*) = nullptr;
};

// Loads the driver and opens a line at kBenchRate on the path; false, with a
// message, when the line does not open.
bool OpenBenchLine(BenchDriver& driver, BenchPath path);

// The last call of that entry point in the call record, from record `from`
// on; false when there is none.
bool LastCallSince(const char* entry, std::uint32_t from, SimCall& out);
