// A board-path session of KOVRANE.dll with the monitor switch on, for the
// trace capture test: tools_trace_writer SIM_FOLDER COUNT sends COUNT frames
// (frame i carries the bytes i, i+1, ... of length i % 9), waits once for a
// frame that never comes, and prints its process id. With a third argument
// HOLD_MS it keeps the line open that long before it closes. The registry it
// uses is a scratch registry of its own.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/scratch_registry.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tools_trace_writer SIM_FOLDER COUNT [HOLD_MS]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int holdMs = argc == 4 ? std::atoi(argv[3]) : 0;
    scratch_registry::Install();
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kDriverKey, "CANMonitor", 1);
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll");
    SetDllDirectoryA(argv[1]);

    std::array<char, MAX_PATH> exe{};
    GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    std::string driverPath(exe.data());
    driverPath = driverPath.substr(0, driverPath.find_last_of('\\') + 1) + "KOVRANE.dll";
    const HMODULE driver = LoadLibraryA(driverPath.c_str());
    if (driver == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", driverPath.c_str());
        scratch_registry::Remove();
        return 1;
    }
    using OpenFn = int(__cdecl*)(std::uint32_t);
    using SendFn = int(__cdecl*)(std::uint32_t, std::uint32_t, const std::uint8_t*);
    using ReceiveFn = int(__cdecl*)(std::uint32_t*, std::uint32_t*, std::uint8_t*, std::uint32_t);
    using CloseFn = int(__cdecl*)();
    const auto open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(driver, "CANOpen")));
    const auto send = reinterpret_cast<SendFn>(reinterpret_cast<void*>(GetProcAddress(driver, "CANSend")));
    const auto receive = reinterpret_cast<ReceiveFn>(reinterpret_cast<void*>(GetProcAddress(driver, "CANReceive")));
    const auto close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(driver, "CANClose")));
    int status = open(125) == 1 ? 0 : 1;
    for (int i = 0; i < count && status == 0; ++i) {
        std::array<std::uint8_t, 8> data{};
        for (std::size_t b = 0; b < data.size(); ++b) {
            data[b] = static_cast<std::uint8_t>(i + static_cast<int>(b));
        }
        if (send(0x123, static_cast<std::uint32_t>(i % 9), data.data()) != 1) {
            status = 1;
        }
    }
    std::uint32_t id = 0x321;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    receive(&id, &length, data.data(), 0);
    if (holdMs > 0) {
        Sleep(static_cast<DWORD>(holdMs));
    }
    close();
    FreeLibrary(driver);
    scratch_registry::Remove();
    std::printf("pid %lu\n", GetCurrentProcessId());
    return status;
}
