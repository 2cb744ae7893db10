// A board-path session of KOVRANE.dll with the monitor switch on, for the
// trace capture test: field_trace_writer SIM_FOLDER COUNT sends COUNT frames
// (frame i carries the bytes i, i+1, ... of length i % 9), waits once for a
// frame that never comes, and prints its process id. With a third argument
// HOLD_MS it keeps the line open that long before it closes. The registry it
// uses is a scratch registry of its own.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "field/loader/driver_library.h"
#include "harness/build_folders.h"
#include "harness/scratch_registry.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: field_trace_writer SIM_FOLDER COUNT [HOLD_MS]\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const int holdMs = argc == 4 ? std::atoi(argv[3]) : 0;
    scratch_registry::Install();
    scratch_registry::SetNumber(HKEY_LOCAL_MACHINE, kHostDriverKey, "CANMonitor", 1);
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", "vcinpl.dll");
    SetDllDirectoryA(argv[1]);

    const std::string driverPath = DriverPath();
    DriverLibrary api;
    LineBuffer error;
    if (!LoadDriverLibrary(driverPath.c_str(), api, error)) {
        std::fprintf(stderr, "%s\n", error.CStr());
        scratch_registry::Remove();
        return 1;
    }
    int status = api.open(125) == 1 ? 0 : 1;
    for (int i = 0; i < count && status == 0; ++i) {
        std::array<std::uint8_t, 8> data{};
        for (std::size_t b = 0; b < data.size(); ++b) {
            data[b] = static_cast<std::uint8_t>(i + static_cast<int>(b));
        }
        if (api.send(0x123, static_cast<std::uint32_t>(i % 9), data.data()) != 1) {
            status = 1;
        }
    }
    std::uint32_t id = 0x321;
    std::uint32_t length = 0;
    std::array<std::uint8_t, 8> data{};
    api.receive(&id, &length, data.data(), 0);
    if (holdMs > 0) {
        Sleep(static_cast<DWORD>(holdMs));
    }
    api.close();
    FreeDriverLibrary(api);
    scratch_registry::Remove();
    std::printf("pid %lu\n", GetCurrentProcessId());
    return status;
}
