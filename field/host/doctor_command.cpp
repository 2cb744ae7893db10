/*
 * Turns the doctor arguments into a DoctorOptions, has RunDoctor examine the driver and prints the
 * report text to stdout. Arguments are parsed first, then the library folder is resolved and set
 * for the process, then the driver path is chosen, and only then does the examination run. A
 * failure in any of these steps returns its own exit code before RunDoctor is reached.
 */
#include "field/host/doctor_command.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "field/host/console_command.h"
#include "field/host/console_session.h"
#include "field/host/doctor.h"
#include "field/host/driver_library.h"
#include "toolkit/tool_options.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitErrorFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDriver = 3;

bool IsFolder(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A relative folder is taken from the current folder, once, now.
bool FullFolder(const char* option, const char* folder, std::string& full)
{
    if (!IsFolder(folder)) {
        ConsoleError("%s: %s is not a folder", option, folder);
        return false;
    }
    std::array<char, MAX_PATH> path{};
    const DWORD length = GetFullPathNameA(folder, static_cast<DWORD>(path.size()), path.data(), nullptr);
    // On success the call returns the length without the terminating null, and when the buffer is
    // too small it returns the size needed. With MAX_PATH at 260, a path of 259 characters is the
    // longest that passes.
    if (length == 0 || length >= path.size()) {
        ConsoleError("%s: the path %s is too long", option, folder);
        return false;
    }
    full.assign(path.data(), length);
    return true;
}

} // namespace

int RunDoctorCommand(int argc, char** argv, const char* dllPath, const char* dllDir)
{
    DoctorOptions doctor;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::uint32_t rate = 0;
        if (arg == "--dll-dir") {
            if (!TakeTextOption(argc, argv, i, dllDir)) {
                return kExitUsage;
            }
        } else if (arg == "--open" || arg == "--rate") {
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, kMaxRate, rate)) {
                return kExitUsage;
            }
            doctor.haveRate = true;
            doctor.rate = rate;
            // The flag stays set once --open was seen, while the rate is that of the last option:
            // "--open 250 --rate 125" opens at 125.
            doctor.open = doctor.open || arg == "--open";
        } else {
            ConsoleError("doctor: unknown argument %s (see --help)", argv[i]);
            return kExitUsage;
        }
    }
    // Tested after the loop, so a folder handed in by the caller passes the same check as one from
    // the arguments.
    if (dllDir != nullptr) {
        if (!FullFolder("--dll-dir", dllDir, doctor.dllDir)) {
            return kExitUsage;
        }
        // This changes the library search of the whole process, so it must come before RunDoctor,
        // which may load the driver.
        SetDllDirectoryA(doctor.dllDir.c_str());
    }
    LineText defaultPath;
    if (dllPath != nullptr) {
        doctor.driverPath = dllPath;
    } else if (DefaultDriverPath(defaultPath)) {
        doctor.driverPath = defaultPath.CStr();
    } else {
        ConsoleError("cannot tell the folder of this program; give the driver library with --dll");
        return kExitNoDriver;
    }
    const DoctorReport report = RunDoctor(doctor);
    std::fputs(report.text.c_str(), stdout);
    std::fflush(stdout);
    return report.blocking ? kExitErrorFound : kExitOk;
}
