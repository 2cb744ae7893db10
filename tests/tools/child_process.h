// Programs that a tools test starts: run one to its end and take its output,
// or keep one running in the background, read its output as it comes and
// write lines to its standard input.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The folder of the running test program (bin), and the folder of the
// simulation tools and stand-ins beside it (sim).
std::string ProgramDirectory();
std::string SimDirectory();
// A command line that runs program (a path) with arguments.
std::string CommandLine(const std::string& program, const std::string& arguments);

struct ProgramResult {
    bool started = false;
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string output; // standard output and standard error together
};

// Runs a command line to its end with input as its standard input; a program
// still running after timeoutMs is ended and reported as timed out.
ProgramResult RunProgram(const std::string& commandLine, const std::string& input = "", DWORD timeoutMs = 30000);

class BackgroundProgram {
public:
    BackgroundProgram() = default;
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram(); // ends the program if it still runs

    bool Start(const std::string& commandLine);
    // Waits until the output holds text; false when it did not come in time.
    bool WaitForOutput(const std::string& text, DWORD timeoutMs = 10000);
    bool WriteLine(const std::string& line);
    void CloseInput();
    HANDLE InputHandle() const { return input_; }
    // Waits for the program to end; false when it did not end in time.
    bool WaitForExit(DWORD timeoutMs, DWORD& exitCode);
    std::string Output(); // with line ends as plain line feeds

private:
    void ReadOutput();

    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;  // our end of its standard input
    HANDLE output_ = nullptr; // our end of its standard output and error
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};
