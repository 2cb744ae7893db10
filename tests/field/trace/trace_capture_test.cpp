// The trace capture's parts in-process: the driver's lines parsed and joined
// from their three writes, the shared debugger-output buffer taken and found
// held, and the host console's in-process capture that lets each line go on
// to that buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "field/doctor/debug_output_capture.h"
#include "field/trace/debug_output_listener.h"
#include "field/trace/trace_line.h"
#include "harness/child_process.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;

struct ParseCase {
    const char* label;
    const char* text;
    bool parsed;
    TraceKind kind;
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;
};

class TraceLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TraceLineParse, TakesTheDriversLinesOnly)
{
    const ParseCase& c = GetParam();
    TraceLine line;
    ASSERT_EQ(ParseTraceLine(c.text, line), c.parsed) << c.text;
    if (!c.parsed) {
        return;
    }
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.tick, c.tick);
    const std::size_t kept = c.bytes.size() < 8 ? c.bytes.size() : 8;
    EXPECT_EQ(line.byteCount, c.bytes.size());
    EXPECT_EQ(line.frame.dlc, kept);
    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(line.frame.data[i], c.bytes[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineParse,
    ::testing::Values(ParseCase{"Send", "\t\tCANOpen DSP302 Send    : (1234)  01 A0", true, TraceKind::Send, 1234, {0x01, 0xA0}},
                      ParseCase{"WaitStart", "\t\tCANOpen DSP302 Receive 1: (7) ", true, TraceKind::WaitStart, 7, {}},
                      ParseCase{"WaitEndWithoutTabs", "CANOpen DSP302 Receive 2: (4294967295) ", true, TraceKind::WaitEnd, 4294967295u, {}},
                      ParseCase{"ReceiveEightBytes", "\t\tCANOpen DSP302 Receive : (9)  00 11 22 33 44 55 66 77", true, TraceKind::Receive,
                                9, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
                      ParseCase{"SendTenBytes", "\t\tCANOpen DSP302 Send    : (1)  01 02 03 04 05 06 07 08 09 0A", true,
                                TraceKind::Send, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      ParseCase{"TickBeyond32Bits", "\t\tCANOpen DSP302 Send    : (4294967296) ", false, TraceKind::Send, 0, {}},
                      ParseCase{"LowerCaseHex", "\t\tCANOpen DSP302 Send    : (12)  0a", false, TraceKind::Send, 0, {}},
                      ParseCase{"NoTickStamp", "\t\tCANOpen DSP302 Send    : 12 01", false, TraceKind::Send, 0, {}},
                      ParseCase{"UnknownLabel", "CANOpen DSP302 Sent    : (1) ", false, TraceKind::Send, 0, {}},
                      ParseCase{"OtherOutput", "err:module:import_dll Library X not found", false, TraceKind::Send, 0, {}}),
    LabelOf<ParseCase>);

TEST(TraceLineJoining, JoinsTheThreeWritesOfEachWriterApart)
{
    TraceLineJoiner joiner;
    std::vector<std::pair<DWORD, std::string>> lines;
    const auto sink = [&](DWORD pid, std::string_view text) { lines.emplace_back(pid, std::string(text)); };
    joiner.Take(10, "\t\t", sink);
    joiner.Take(20, "\t\t", sink);
    joiner.Take(10, "CANOpen DSP302 Send    : ", sink);
    joiner.Take(20, "CANOpen DSP302 Receive 1: ", sink);
    joiner.Take(20, "(5) \n", sink);
    joiner.Take(10, "(4)  01\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<DWORD, std::string>{20, "\t\tCANOpen DSP302 Receive 1: (5) "}));
    EXPECT_EQ(lines[1], (std::pair<DWORD, std::string>{10, "\t\tCANOpen DSP302 Send    : (4)  01"}));

    // More writers than it keeps: the oldest unfinished line gives way; a
    // line longer than its capacity comes in pieces. Nothing is written out
    // of bounds either way.
    lines.clear();
    for (DWORD pid = 100; pid < 100 + 2 * TraceLineJoiner::kWriters; ++pid) {
        joiner.Take(pid, "x", sink);
    }
    joiner.Take(1, std::string(TraceLineJoiner::kLineCapacity + 5, 'y') + "\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second.size(), TraceLineJoiner::kLineCapacity);
    EXPECT_EQ(lines[1].second.size(), 5u);

    // Text of the same process without a line feed ends where the driver's
    // next line begins, and that line stays whole.
    lines.clear();
    joiner.Take(30, "progress: 50%", sink);
    joiner.Take(30, "\t\t", sink);
    joiner.Take(30, "CANOpen DSP302 Send    : ", sink);
    joiner.Take(30, "(8)  02\n", sink);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "progress: 50%");
    TraceLine line;
    EXPECT_TRUE(ParseTraceLine(lines[1].second, line)) << lines[1].second;
    EXPECT_EQ(line.tick, 8u);
}

std::vector<std::string> captured;

void Keep(std::string_view line) { captured.emplace_back(line); }

TEST(DebugOutputBuffer, TheConsolesCaptureLetsEachLineGoOnToTheBuffer)
{
    DebugOutputListener listener;
    ASSERT_EQ(listener.Start(false), ListenStart::Listening);
    {
        DebugOutputListener second;
        EXPECT_EQ(second.Start(false), ListenStart::Held);
    }
    captured.clear();
    StartDebugOutputCapture(Keep);
    OutputDebugStringA("first line\n");
    DWORD pid = 0;
    std::string text;
    ASSERT_TRUE(listener.Next(5000, pid, text));
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(text, "first line\n");
    OutputDebugStringA("second\n");
    ASSERT_TRUE(listener.Next(5000, pid, text));
    EXPECT_EQ(text, "second\n");
    StopDebugOutputCapture();
    EXPECT_EQ(captured, (std::vector<std::string>{"first line", "second"}));
    EXPECT_FALSE(listener.Next(0, pid, text));
}

// A writer that dies in the handover: it takes the buffer-ready event and
// never signals its data. The capture offers the buffer again, so the next
// write is captured and its writer waits well under a second (the system
// lets a writer wait 10 s for the buffer).
TEST(DebugOutputBuffer, AWriterThatDiesInTheHandoverStallsNoOne)
{
    DebugOutputListener listener;
    ASSERT_EQ(listener.Start(false), ListenStart::Listening);
    // Other processes may write meanwhile: their text is taken while this
    // one waits for its turn to take the buffer, and never handed back.
    DWORD pid = 0;
    std::string text;
    const HANDLE ready = OpenEventA(SYNCHRONIZE, FALSE, "DBWIN_BUFFER_READY");
    ASSERT_NE(ready, nullptr);
    bool taken = false;
    for (int i = 0; i < 500 && !taken; ++i) {
        taken = WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
        if (!taken) {
            listener.Next(10, pid, text);
        }
    }
    CloseHandle(ready);
    ASSERT_TRUE(taken);
    const std::uint32_t rearmedBefore = listener.Rearmed();

    std::atomic<ULONGLONG> writerWaitedMs{0};
    std::thread writer([&] {
        const ULONGLONG start = GetTickCount64();
        OutputDebugStringA("after the dead writer\n");
        writerWaitedMs = GetTickCount64() - start + 1;
    });
    bool got = false;
    for (int i = 0; i < 100 && !got; ++i) {
        got = listener.Next(50, pid, text) && pid == GetCurrentProcessId();
    }
    writer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(text, "after the dead writer\n");
    EXPECT_LT(writerWaitedMs.load(), 1000u);
    EXPECT_EQ(listener.Rearmed(), rearmedBefore + 1);

    // With no writer in the middle of a handover, waits that time out offer
    // nothing again.
    for (const ULONGLONG end = GetTickCount64() + 400; GetTickCount64() < end;) {
        listener.Next(50, pid, text);
    }
    EXPECT_EQ(listener.Rearmed(), rearmedBefore + 1);
}

// When the buffer is held, the capture names the process that holds it;
// when it hears no driver line, it says what may be the cause.
TEST(DebugOutputBuffer, TheCaptureNamesTheHolderAndExplainsSilence)
{
    const std::string trace = ProgramDirectory() + "\\kovrane-trace.exe";
    {
        // The holder goes on taking what others write, so that no writer of
        // another test waits for it meanwhile.
        DebugOutputListener holder;
        ASSERT_EQ(holder.Start(false), ListenStart::Listening);
        std::atomic<bool> done{false};
        std::thread reading([&] {
            DWORD pid = 0;
            std::string text;
            while (!done.load()) {
                holder.Next(50, pid, text);
            }
        });
        const ProgramResult held = RunProgram(CommandLine(trace, "--ignore-stdin --duration 500"));
        done = true;
        reading.join();
        EXPECT_EQ(held.exitCode, 1u) << held.output;
        EXPECT_NE(held.output.find("it is held by process " + std::to_string(GetCurrentProcessId()) +
                                   " (field_trace_test.exe)"),
                  std::string::npos)
            << held.output;
    }
    // Other tests may trace meanwhile: only this process, which writes
    // nothing, is listened to.
    const ProgramResult quiet = RunProgram(
        CommandLine(trace, "--ignore-stdin --duration 500 --pid " + std::to_string(GetCurrentProcessId())));
    EXPECT_EQ(quiet.exitCode, 0u) << quiet.output;
    for (const char* cause : {"no trace line of KOVRANE.dll was seen", "\"CANMonitor\"", "channel path",
                              "kovrane-trace --global"}) {
        EXPECT_NE(quiet.output.find(cause), std::string::npos) << cause << "\n" << quiet.output;
    }
}

// A host with a debugger attached: its trace goes to the debugger, and the
// capture names that process. This test is the debugger of a board-path
// session that holds its line open for a while.
TEST(DebugOutputBuffer, TheCaptureNamesAHostWithADebuggerAttached)
{
    std::string command = CommandLine(ProgramDirectory() + "\\field_trace_writer.exe", "") + " " +
                          CommandLine(StandInDirectory(), "") + " 3 6000";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION host{};
    std::thread debugger;
    std::atomic<bool> started{false};
    std::atomic<DWORD> hostPid{0};
    // The debugger's loop runs on the thread that started the process, as
    // Windows wants it.
    debugger = std::thread([&] {
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                            nullptr, &startup, &host)) {
            started = true;
            return;
        }
        hostPid = host.dwProcessId;
        started = true;
        const ULONGLONG end = GetTickCount64() + 30000;
        for (bool running = true; running && GetTickCount64() < end;) {
            DEBUG_EVENT event{};
            if (!WaitForDebugEvent(&event, 100)) {
                continue;
            }
            if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
                running = false;
            }
            if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
                CloseHandle(event.u.LoadDll.hFile);
            }
            if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
                CloseHandle(event.u.CreateProcessInfo.hFile);
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId,
                               event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                       event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                                   ? DBG_EXCEPTION_NOT_HANDLED
                                   : DBG_CONTINUE);
        }
        DebugActiveProcessStop(host.dwProcessId);
    });
    while (!started) {
        Sleep(10);
    }
    ASSERT_NE(hostPid.load(), 0u);
    Sleep(2000); // the session has loaded KOVRANE.dll and holds its line
    const ProgramResult capture =
        RunProgram(CommandLine(ProgramDirectory() + "\\kovrane-trace.exe", "--ignore-stdin --duration 1500"));
    debugger.join();
    CloseHandle(host.hProcess);
    CloseHandle(host.hThread);
    EXPECT_EQ(capture.exitCode, 0u) << capture.output;
    EXPECT_NE(capture.output.find("a debugger is attached to process " + std::to_string(hostPid.load()) +
                                  " (field_trace_writer.exe), which has KOVRANE.dll loaded"),
              std::string::npos)
        << capture.output;
}

} // namespace
