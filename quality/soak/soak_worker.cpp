#include "soak_worker.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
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
constexpr DWORD kWorkerPollMs = 500;

// Waits for the worker in slices, and also asks for its exit code, so that an
// exit whose signal never arrives does not hold the tool; a worker that
// outlives its time is ended and reported.
DWORD AwaitWorker(HANDLE worker, const WorkerRequest& request)
{
    const std::uint64_t work = request.steps != nullptr ? request.steps->size() : request.calls;
    const std::uint64_t limitMs = work * kWorkerMsPerCall + kWorkerSpareMs;
    const ULONGLONG started = GetTickCount64();
    DWORD code = STILL_ACTIVE;
    while (WaitForSingleObject(worker, kWorkerPollMs) == WAIT_TIMEOUT) {
        if (GetExitCodeProcess(worker, &code) && code != STILL_ACTIVE) {
            return code;
        }
        if (GetTickCount64() - started > limitMs) {
            std::fprintf(stderr, "kovrane-soak: the worker did not end within %llu s; ended it\n",
                         static_cast<unsigned long long>(limitMs / 1000));
            TerminateProcess(worker, 3);
            WaitForSingleObject(worker, kWorkerPollMs);
            return 3;
        }
    }
    GetExitCodeProcess(worker, &code);
    return code;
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

    std::string line = command.str();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    WorkerReport report;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "kovrane-soak: cannot start a worker (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return report;
    }
    const DWORD code = AwaitWorker(process.hProcess, request);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    report = ReadReport(reportPath);
    report.exitCode = static_cast<int>(code);
    DeleteFileA(reportPath.c_str());
    if (!stepsPath.empty()) {
        DeleteFileA(stepsPath.c_str());
    }
    return report;
}

} // namespace soak
