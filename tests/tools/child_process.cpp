#include "tests/tools/child_process.h"

#include <chrono>
#include <vector>

namespace {

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe whose child end is inherited and whose parent end is not.
bool MakePipe(Pipe& pipe, bool childReads)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) {
        return false;
    }
    SetHandleInformation(childReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool Launch(const std::string& commandLine, HANDLE input, HANDLE output, PROCESS_INFORMATION& process)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &process) != 0;
}

} // namespace

std::string ProgramDirectory()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path);
    return directory.substr(0, directory.find_last_of("\\/"));
}

std::string SimDirectory() { return ProgramDirectory() + "\\..\\sim"; }

std::string CommandLine(const std::string& program, const std::string& arguments)
{
    std::string line;
    line.append(1, '"').append(program).append(1, '"');
    if (!arguments.empty()) {
        line.append(1, ' ').append(arguments);
    }
    return line;
}

ProgramResult RunProgram(const std::string& commandLine, const std::string& input, DWORD timeoutMs)
{
    ProgramResult result;
    BackgroundProgram program;
    if (!program.Start(commandLine)) {
        return result;
    }
    result.started = true;
    DWORD written = 0;
    if (!input.empty()) {
        WriteFile(program.InputHandle(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
    program.CloseInput();
    result.timedOut = !program.WaitForExit(timeoutMs, result.exitCode);
    result.output = program.Output();
    return result;
}

BackgroundProgram::~BackgroundProgram()
{
    DWORD exitCode = 0;
    if (process_.hProcess != nullptr && !WaitForExit(0, exitCode)) {
        TerminateProcess(process_.hProcess, 99);
        WaitForExit(5000, exitCode);
    }
    CloseInput();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (output_ != nullptr) {
        CloseHandle(output_);
    }
    if (process_.hProcess != nullptr) {
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}

bool BackgroundProgram::Start(const std::string& commandLine)
{
    Pipe in;
    Pipe out;
    if (!MakePipe(in, true)) {
        return false;
    }
    if (!MakePipe(out, false)) {
        CloseHandle(in.read);
        CloseHandle(in.write);
        return false;
    }
    const bool launched = Launch(commandLine, in.read, out.write, process_);
    CloseHandle(in.read);
    CloseHandle(out.write);
    input_ = in.write;
    output_ = out.read;
    if (!launched) {
        process_ = {};
        return false;
    }
    reader_ = std::thread([this] { ReadOutput(); });
    return true;
}

void BackgroundProgram::ReadOutput()
{
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard lock(mutex_);
        text_.append(buffer, got);
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool BackgroundProgram::WaitForOutput(const std::string& text, DWORD timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return text_.find(text) != std::string::npos || ended_; }) &&
           text_.find(text) != std::string::npos;
}

bool BackgroundProgram::WriteLine(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    return input_ != nullptr && WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

void BackgroundProgram::CloseInput()
{
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
}

bool BackgroundProgram::WaitForExit(DWORD timeoutMs, DWORD& exitCode)
{
    if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        return false;
    }
    GetExitCodeProcess(process_.hProcess, &exitCode);
    if (reader_.joinable()) {
        reader_.join(); // all of its output is in
    }
    return true;
}

std::string BackgroundProgram::Output()
{
    std::lock_guard lock(mutex_);
    std::string text;
    for (const char c : text_) {
        if (c != '\r') { // text-mode output ends its lines in CR LF
            text += c;
        }
    }
    return text;
}
