// Starting another program and taking what it does: the one launcher of the
// tests, the soak tool and the benchmark. A program runs to its end with its
// output taken (RunProgram), or in the background (BackgroundProgram), where
// its output is read as it comes, lines are written to its standard input and
// every wait has a deadline. Paths of the build tree: harness/build_folders.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "harness/build_folders.h"

// A command line that runs program (a path) with arguments.
std::string CommandLine(const std::string& program, const std::string& arguments);

// What the started program's standard streams are.
enum class ChildStreams {
    captured,       // input from a pipe of ours; output and error together into a pipe that we read
    errorsCaptured, // no input, output discarded, error into a pipe that we read
    inherited,      // this process's own three streams
};

struct ProgramResult {
    bool started = false;
    bool timedOut = false; // still running at the deadline, and ended
    DWORD exitCode = 0;
    std::string output; // standard output and standard error together
};

// Runs a command line to its end with input as its standard input; a program
// still running after timeoutMs is ended and reported as timed out.
ProgramResult RunProgram(const std::string& commandLine, const std::string& input = "", DWORD timeoutMs = 30000);

class BackgroundProgram {
public:
    static constexpr DWORD kEndedExitCode = 99; // the exit code of a program that we ended

    BackgroundProgram() = default;
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram(); // ends the program if it still runs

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

private:
    void ReadOutput();
    void FinishReading();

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
