// Starting another program and taking what it does: the one launcher of the
// tree. The load probe of the field tools, the harness's programs of the
// tests, the soak tool and the benchmark are built on it. A child process is
// started with its standard streams as asked; its output is read as it comes
// (up to a limit), lines are written to its standard input, and every wait
// has a deadline, after which the child is ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

// What the started program's standard streams are.
enum class ChildStreams {
    captured,       // input from a pipe of ours; output and error together into a pipe that we read
    errorsCaptured, // no input, output discarded, error into a pipe that we read
    discarded,      // no input, output and error discarded
    inherited,      // this process's own three streams
};

// argument in double quotes, as the C runtime of the child splits it back:
// a quote inside gets a backslash, and backslashes before a quote double.
std::string QuotedArgument(const std::string& argument);

class ChildProcess {
public:
    static constexpr DWORD kEndedExitCode = 99; // the exit code of a program that we ended
    static constexpr std::size_t kDefaultOutputLimit = 16 * 1024 * 1024;

    // Output beyond outputLimit bytes is read and dropped, so the child never
    // waits on a full pipe.
    explicit ChildProcess(std::size_t outputLimit = kDefaultOutputLimit) : outputLimit_(outputLimit) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess(); // ends the program if it still runs

    // False when it could not be started; StartError() then says why.
    bool Start(const std::string& commandLine, ChildStreams streams = ChildStreams::captured);
    DWORD StartError() const { return startError_; }

    // Waits until the output holds text; false when it did not come in time.
    bool WaitForOutput(const std::string& text, DWORD timeoutMs = 10000);
    bool Write(const std::string& text);
    bool WriteLine(const std::string& line);
    void CloseInput();
    // Waits for the program to end; false when it did not end in time. The
    // wait goes in slices that also ask for the exit code, so an end whose
    // signal is late does not hold the caller. Its output is then awaited up
    // to 5 s more: a process that it left running may keep the pipe open, and
    // the output then says so.
    bool WaitForExit(DWORD timeoutMs, DWORD& exitCode);
    // Waits up to timeoutMs for the end, then ends the program; true when it
    // ended by itself. exitCode is kEndedExitCode when it was ended.
    bool Finish(DWORD timeoutMs, DWORD& exitCode);
    std::string Output(); // with line ends as plain line feeds
    // The running or ended process, for its times; null before a start.
    HANDLE ProcessHandle() const { return process_.hProcess; }

private:
    void ReadOutput();
    void FinishReading();

    std::size_t outputLimit_;
    PROCESS_INFORMATION process_{};
    DWORD startError_ = ERROR_SUCCESS;
    HANDLE input_ = nullptr;  // our end of its standard input
    HANDLE output_ = nullptr; // our end of the pipe that its output goes to
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::atomic<bool> stopReading_{false};
};
