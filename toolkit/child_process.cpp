// The one launcher: a child process with its streams as asked, its output read,
// every wait with a deadline.
#include "toolkit/child_process.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace {

constexpr DWORD kWaitSliceMs = 500;
constexpr DWORD kEndWaitMs = 5000;
constexpr DWORD kReadPollMs = 2; // how often the reader looks at an empty pipe

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

void CloseIfOpen(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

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

HANDLE OpenNul(DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul = CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr);
    return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

} // namespace

std::string QuotedArgument(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            quoted.push_back(c);
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes + 1, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

ChildProcess::~ChildProcess()
{
    DWORD exitCode = 0;
    if (process_.hProcess != nullptr) {
        Finish(0, exitCode);
    }
    CloseInput();
    stopReading_ = true; // a program that could not be ended leaves its pipe open
    if (reader_.joinable()) {
        reader_.join();
    }
    CloseIfOpen(output_);
    CloseIfOpen(process_.hProcess);
    CloseIfOpen(process_.hThread);
}

bool ChildProcess::Start(const std::string& commandLine, ChildStreams streams)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The child's ends, closed here once it has them.
    std::array<HANDLE, 2> childEnds{};
    bool ready = true;
    if (streams == ChildStreams::inherited) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    } else if (streams == ChildStreams::discarded) {
        childEnds[0] = OpenNul(GENERIC_READ | GENERIC_WRITE);
        ready = childEnds[0] != nullptr;
        startup.hStdInput = childEnds[0];
        startup.hStdOutput = childEnds[0];
        startup.hStdError = childEnds[0];
    } else {
        Pipe out;
        ready = MakePipe(out, false);
        output_ = out.read;
        childEnds[0] = out.write;
        if (streams == ChildStreams::captured) {
            Pipe in;
            ready = ready && MakePipe(in, true);
            input_ = in.write;
            childEnds[1] = in.read;
            startup.hStdInput = in.read;
            startup.hStdOutput = out.write;
        } else {
            childEnds[1] = OpenNul(GENERIC_READ | GENERIC_WRITE);
            ready = ready && childEnds[1] != nullptr;
            startup.hStdInput = childEnds[1];
            startup.hStdOutput = childEnds[1];
        }
        startup.hStdError = out.write;
    }
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // A program that shares our streams shares our console too; one whose
    // streams are pipes or NUL needs none.
    const DWORD flags = streams == ChildStreams::inherited ? 0 : CREATE_NO_WINDOW;
    const bool launched = ready && CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                                  nullptr, &startup, &process_) != 0;
    startError_ = launched ? ERROR_SUCCESS : GetLastError();
    for (HANDLE& end : childEnds) {
        CloseIfOpen(end);
    }
    if (!launched) {
        process_ = {};
        CloseInput();
        CloseIfOpen(output_);
        return false;
    }
    if (output_ != nullptr) {
        reader_ = std::thread([this] { ReadOutput(); });
    }
    return true;
}

// Reads while anything is in the pipe, and looks again shortly when it is
// empty, so that it can be told to stop: a process that the program left
// running may hold the pipe's other end long after the program ended.
void ChildProcess::ReadOutput()
{
    std::array<char, 512> buffer{};
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
            break; // every writer has closed its end
        }
        if (available == 0) {
            if (stopReading_.load()) {
                break;
            }
            Sleep(kReadPollMs);
            continue;
        }
        DWORD got = 0;
        const DWORD wanted = std::min(available, static_cast<DWORD>(buffer.size()));
        if (!ReadFile(output_, buffer.data(), wanted, &got, nullptr) || got == 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        text_.append(buffer.data(), std::min<std::size_t>(got, outputLimit_ - std::min(outputLimit_, text_.size())));
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// After the program's end: its output is complete once every writer has
// closed the pipe, which a process that it left running may never do.
void ChildProcess::FinishReading()
{
    if (!reader_.joinable()) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(kEndWaitMs), [&] { return ended_; })) {
            text_ += "\n[the output pipe was still held open " + std::to_string(kEndWaitMs) +
                     " ms after the program ended: by a process that it left running]\n";
        }
    }
    stopReading_ = true;
    reader_.join();
}

bool ChildProcess::WaitForOutput(const std::string& text, DWORD timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return text_.find(text) != std::string::npos || ended_; }) &&
           text_.find(text) != std::string::npos;
}

bool ChildProcess::Write(const std::string& text)
{
    DWORD written = 0;
    return input_ != nullptr && WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool ChildProcess::WriteLine(const std::string& line) { return Write(line + "\n"); }

void ChildProcess::CloseInput() { CloseIfOpen(input_); }

bool ChildProcess::WaitForExit(DWORD timeoutMs, DWORD& exitCode)
{
    if (process_.hProcess == nullptr) {
        return false;
    }
    const ULONGLONG started = GetTickCount64();
    DWORD code = STILL_ACTIVE;
    for (;;) {
        const ULONGLONG waited = GetTickCount64() - started;
        const DWORD left = waited >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - waited);
        if (WaitForSingleObject(process_.hProcess, std::min(left, kWaitSliceMs)) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_.hProcess, &code);
            break;
        }
        if (GetExitCodeProcess(process_.hProcess, &code) && code != STILL_ACTIVE) {
            break;
        }
        if (left == 0) {
            return false;
        }
    }
    exitCode = code;
    FinishReading();
    return true;
}

bool ChildProcess::Finish(DWORD timeoutMs, DWORD& exitCode)
{
    if (WaitForExit(timeoutMs, exitCode)) {
        return true;
    }
    if (process_.hProcess != nullptr) {
        TerminateProcess(process_.hProcess, kEndedExitCode);
        WaitForExit(kEndWaitMs, exitCode);
    }
    exitCode = kEndedExitCode;
    return false;
}

std::string ChildProcess::Output()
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
