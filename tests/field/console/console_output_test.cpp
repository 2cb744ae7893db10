// The console's output as a reader of its standard output gets it: one
// write per command, whatever the command prints. Its standard output is a
// message-mode pipe here, so that every write arrives as one message.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/child_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs kovrane-host with arguments, its standard output into a message-mode
// pipe; returns each write it made, in order.
std::vector<std::string> HostWrites(const std::string& arguments, DWORD& exitCode)
{
    const std::string name = "\\\\.\\pipe\\kovrane-console-output-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                     1, 0, 1 << 20, 0, nullptr);
    EXPECT_NE(server, INVALID_HANDLE_VALUE);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = client;
    startup.hStdError = nothing;
    std::string command = CommandLine(ProgramDirectory() + "\\kovrane-host.exe", arguments);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    EXPECT_TRUE(started);
    CloseHandle(client);
    CloseHandle(nothing);
    std::vector<std::string> writes;
    if (started) {
        std::string message;
        std::vector<char> piece(64 * 1024);
        for (;;) {
            DWORD got = 0;
            const BOOL whole = ReadFile(server, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr);
            if (!whole && GetLastError() == ERROR_MORE_DATA) {
                message.append(piece.data(), got);
                continue;
            }
            if (!whole) {
                break; // the console has ended
            }
            message.append(piece.data(), got);
            writes.push_back(message);
            message.clear();
        }
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(server);
    return writes;
}

TEST(ConsoleOutput, EachCommandIsOneWriteEvenAFourKilobyteUpload)
{
    BackgroundProgram node;
    ASSERT_TRUE(node.Start(CommandLine(StandInDirectory() + "\\kovrane-node.exe",
                                       "--eds " KOVRANE_TEST_EDS_DIR "/reader_device.eds --node-id 5 --quiet "
                                       "--ignore-stdin --duration 60000")));
    ASSERT_TRUE(node.WaitForOutput("ready")) << node.Output();
    std::string image = "hex:";
    for (int i = 0; i < 4096; ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        image += kDigits[(i >> 4) & 0xF];
        image += kDigits[i & 0xF];
    }
    DWORD exitCode = 1;
    const std::vector<std::string> writes =
        HostWrites("--dll-dir " + CommandLine(StandInDirectory(), "") + " open 125 sdo-download 5 2003 0 " + image +
                       " sdo-upload 5 2003 0 close",
                   exitCode);
    EXPECT_EQ(exitCode, 0u);
    ASSERT_EQ(writes.size(), 4u) << "one write per command";
    EXPECT_THAT(writes[0], StartsWith("open: line open at 125 kbit/s"));
    EXPECT_EQ(writes[1], "sdo-download: node 5 object 2003/00: 4096 bytes written (segmented)\r\n");
    // The upload's 257 lines, and the last of them, in the one write.
    EXPECT_THAT(writes[2], StartsWith("sdo-upload: node 5 object 2003/00: 4096 bytes (segmented)\r\n"
                                      "  data: 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"));
    EXPECT_THAT(writes[2], HasSubstr("        0FF0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\r\n"));
    EXPECT_EQ(writes[3], "close: line closed\r\n");
}

} // namespace
