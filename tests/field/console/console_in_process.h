// The host console in-process, over a driver library of the test's own: the
// same ConsoleSession and command sources as kovrane-host, with the exports
// pointing at a line that a test sets up and reads back. Its output and
// errors are taken from this process's standard streams.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "field/console/console_command.h"
#include "field/console/console_input.h"
#include "field/console/console_session.h"
#include "harness/build_folders.h"

// The line behind the exports: it takes frames until the bus goes off, and is
// back with the next CANOpen. Every export call is counted.
struct FakeLine {
    bool open = false;
    bool busOff = false;
    int framesBeforeBusOff = -1; // the bus goes off after this many frames (-1: never)
    int opens = 0;
    int calls = 0;
    std::vector<std::uint8_t> sent; // the first data byte of every frame taken
};
inline FakeLine fakeLine;

namespace fake_exports {
inline int __cdecl Open(std::uint32_t)
{
    ++fakeLine.calls;
    ++fakeLine.opens;
    fakeLine.open = true;
    fakeLine.busOff = false;
    return 1;
}
inline int __cdecl Close()
{
    ++fakeLine.calls;
    fakeLine.open = false;
    return 1;
}
inline int __cdecl Send(std::uint32_t, std::uint32_t length, const std::uint8_t* data)
{
    ++fakeLine.calls;
    if (!fakeLine.open || fakeLine.busOff) {
        return 0;
    }
    fakeLine.sent.push_back(length > 0 ? data[0] : 0);
    fakeLine.busOff = --fakeLine.framesBeforeBusOff == 0;
    return 1;
}
inline int __cdecl Receive(std::uint32_t*, std::uint32_t*, std::uint8_t*, std::uint32_t)
{
    ++fakeLine.calls;
    return 0;
}
inline int __cdecl SetReceiveMask(std::uint32_t)
{
    ++fakeLine.calls;
    return fakeLine.open ? 1 : 0;
}
} // namespace fake_exports

inline DriverLibrary FakeDriver()
{
    DriverLibrary driver;
    driver.close = fake_exports::Close;
    driver.open = fake_exports::Open;
    driver.receive = fake_exports::Receive;
    driver.send = fake_exports::Send;
    driver.setReceiveMask = fake_exports::SetReceiveMask;
    return driver;
}

// Where the commands come from, as kovrane-host takes them.
enum class Source { Arguments, Script, Input };

struct ConsoleRun {
    int status = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs the lines as one session from the source (piped input, not a console)
// and finishes it, as kovrane-host does after its commands.
inline ConsoleRun RunConsole(Source source, const std::string& lines, bool keepGoing)
{
    const DriverLibrary driver = FakeDriver();
    const SessionOptions options;
    ConsoleSession session(driver, options);
    const std::string path = ProgramDirectory() + "\\console-input-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::ofstream(path) << lines;
    std::FILE* file = std::fopen(path.c_str(), "r");

    ConsoleRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
    } else if (source == Source::Arguments) {
        std::array<std::string_view, 256> words{};
        bool overflow = false;
        const std::size_t count = SplitWords(lines, words, overflow);
        const std::span<const std::string_view> commands(words.data(), count);
        run.status = CheckCommandWords(commands);
        if (run.status == kExitOk) {
            run.status = RunCommandWords(commands, session, keepGoing);
        }
    } else if (source == Source::Script) {
        run.status = CheckCommandScript(file, path.c_str());
        if (run.status == kExitOk) {
            std::rewind(file);
            run.status = RunCommandScript(file, path.c_str(), session, keepGoing);
        }
    } else {
        run.status = RunCommandInput(file, false, session, keepGoing);
    }
    session.Finish();
    run.output = ::testing::internal::GetCapturedStdout();
    run.errors = ::testing::internal::GetCapturedStderr();
    if (file != nullptr) {
        std::fclose(file);
    }
    std::remove(path.c_str());
    return run;
}
