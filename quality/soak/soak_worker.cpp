// The soak's worker processes: started, fed a run, and their results and
// crashes read back.
#include "quality/soak/soak_worker.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness/child_process.h"

namespace soak {
namespace {

std::string TempFile(const char* what)
{
    static unsigned counter = 0;
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "kovrane-soak-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "-" + what + ".txt";
}

WorkerReport ReadReport(const std::string& path)
{
    WorkerReport report;
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) {
        return report;
    }
    report.present = true;
    if (word == "FAIL") {
        report.failed = true;
        in >> report.step >> report.kind;
        std::getline(in, word); // the rest of the first line
        std::getline(in, report.message);
    }
    return report;
}

} // namespace

std::string PassReport(std::uint64_t steps, std::uint64_t calls)
{
    return "PASS " + std::to_string(steps) + " " + std::to_string(calls) + "\n";
}

std::string FailReport(std::uint64_t step, const std::string& kind, const std::string& message)
{
    return "FAIL " + std::to_string(step) + " " + kind + "\n" + message + "\n";
}

bool ReadStepsFile(const char* path, std::vector<std::uint64_t>& steps)
{
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::uint64_t number = 0;
    while (in >> number) {
        steps.push_back(number);
    }
    return true;
}

namespace {

// A worker gets this long per export call or step, and a minute besides: far
// more than a run takes (about 0.2 ms a call under wine).
constexpr std::uint64_t kWorkerMsPerCall = 2;
constexpr std::uint64_t kWorkerSpareMs = 60000;
constexpr DWORD kWorkerEndedCode = 3;

// How long a worker may take before it is ended and reported.
DWORD WorkerLimitMs(const WorkerRequest& request)
{
    const std::uint64_t work = request.steps != nullptr ? request.steps->size() : request.calls;
    const std::uint64_t limitMs = work * kWorkerMsPerCall + kWorkerSpareMs;
    return limitMs < INFINITE ? static_cast<DWORD>(limitMs) : INFINITE - 1;
}

} // namespace

WorkerReport RunWorker(const WorkerRequest& request)
{
    const std::string reportPath = TempFile("report");
    std::string stepsPath;
    std::ostringstream command;
    command << '"' << ProgramPath() << "\" --worker --seed " << request.seed << " --report \"" << reportPath << '"';
    if (request.plantedFault) {
        command << " --self-check";
    }
    if (request.trace) {
        command << " --trace";
    }
    if (request.steps != nullptr) {
        stepsPath = TempFile("steps");
        std::ofstream out(stepsPath);
        for (const std::uint64_t number : *request.steps) {
            out << number << '\n';
        }
        command << " --steps-file \"" << stepsPath << '"';
    } else {
        command << " --calls " << request.calls;
    }

    WorkerReport report;
    BackgroundProgram worker;
    if (!worker.Start(command.str(), ChildStreams::inherited)) {
        std::fprintf(stderr, "kovrane-soak: cannot start a worker (%lu)\n",
                     static_cast<unsigned long>(worker.StartError()));
        return report;
    }
    const DWORD limitMs = WorkerLimitMs(request);
    DWORD code = 0;
    if (!worker.Finish(limitMs, code)) {
        std::fprintf(stderr, "kovrane-soak: the worker did not end within %lu s; ended it\n",
                     static_cast<unsigned long>(limitMs / 1000));
        code = kWorkerEndedCode;
    }

    report = ReadReport(reportPath);
    report.exitCode = static_cast<int>(code);
    DeleteFileA(reportPath.c_str());
    if (!stepsPath.empty()) {
        DeleteFileA(stepsPath.c_str());
    }
    return report;
}

} // namespace soak
