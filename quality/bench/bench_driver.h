// KOVRANE.dll as the benchmark drives it: loaded from the program's folder,
// with the stand-ins of one line path on the search path, a scratch registry
// and a simulated bus of this run's own.
#pragma once

#include <cstdint>

#include "harness/build_folders.h"
#include "driver/export_contract.h"
#include "harness/hub_record.h"
#include "harness/open_route.h"

// The bit rate of every line that the benchmark opens, in kbit/s.
constexpr std::uint32_t kBenchRate = 125;

// Once per process, before anything else: the bus name (inherited by the
// sender process) and the scratch registry. False, with a message, when
// something is missing.
bool PrepareBenchEnvironment();
void ReleaseBenchEnvironment();

// The hub and the registry as a fresh measurement wants them: every library
// present, one channel device, defaults everywhere.
void ResetSimulation();

// The path's name in the figures: channel, board, board_registry.
const char* BenchPathName(OpenRoute path);
// ResetSimulation, and the search path set to the libraries of the path: the
// ones that it does without are not there at all, as on a PC where they are
// not installed.
void EnterPath(OpenRoute path);

class BenchDriver {
public:
    BenchDriver() = default;
    BenchDriver(const BenchDriver&) = delete;
    BenchDriver& operator=(const BenchDriver&) = delete;
    ~BenchDriver() { Unload(); }

    // Loads KOVRANE.dll afresh; false, with a message, when it cannot.
    bool Load();
    void Unload();

    int Open(std::uint32_t bitRate) const { return api_.open(bitRate); }
    int Close() const { return api_.close(); }
    int Send(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data) const
    {
        return api_.send(identifier, length, data);
    }
    int Receive(std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data, std::uint32_t timeoutMs) const
    {
        return api_.receive(identifier, length, data, timeoutMs);
    }

private:
    HMODULE module_ = nullptr;
    DriverExports api_{};
};

// Loads the driver and opens a line at kBenchRate on the path; false, with a
// message, when the line does not open.
bool OpenBenchLine(BenchDriver& driver, OpenRoute path);
