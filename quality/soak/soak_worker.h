// Soak runs happen in worker processes, so that a crash, or a driver state
// that a failure left behind, never reaches the next run: the tool starts a
// worker for the run itself and one for each replay while it shrinks a
// failing sequence. A worker writes what happened to a report file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct WorkerRequest {
    std::uint64_t seed = 1;
    bool plantedFault = false;
    bool trace = false;
    std::uint64_t calls = 0;                     // a generated run of this many export calls, or
    const std::vector<std::uint64_t>* steps = nullptr; // these steps (a replay: the worker prints nothing)
};

struct WorkerReport {
    bool present = false; // the worker wrote a report
    bool failed = false;
    std::uint64_t step = 0;
    std::string kind;
    std::string message;
    int exitCode = -1;
};

WorkerReport RunWorker(const WorkerRequest& request);

// The report lines that a worker writes.
std::string PassReport(std::uint64_t steps, std::uint64_t calls);
std::string FailReport(std::uint64_t step, const std::string& kind, const std::string& message);

// A steps file: one step number a line.
bool ReadStepsFile(const char* path, std::vector<std::uint64_t>& steps);

} // namespace soak
