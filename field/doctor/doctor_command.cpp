// The doctor's command line (from the word "doctor" on), its run and its exit
// status.
#include "field/doctor/doctor_command.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "field/doctor/doctor.h"
#include "field/doctor/doctor_render.h"
#include "field/doctor/doctor_support_report.h"
#include "field/doctor/driver_rates.h"
#include "field/loader/driver_library.h"
#include "field/loader/file_paths.h"
#include "toolkit/tool_error.h"
#include "toolkit/tool_options.h"

namespace {

// Gathers the arguments into one DoctorOptions, runs the checks once, then turns the report into
// output and an exit status. The argument loop only collects values; folders and the driver path
// are settled after it, and RunDoctor comes last, so a usage error ends the command before a check
// has started. The rendered report goes to stdout, while the note about the support file goes to
// stderr, apart from the text or JSON.
constexpr int kExitOk = 0;
constexpr int kExitErrorFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDriver = 3;
// Also keeps the conversion to milliseconds far within 32 bits: 600 s become 600000.
constexpr std::uint32_t kLongestTimeLimitS = 600;

const char kDoctorUsage[] =
    "Usage: kovrane-host [--dll PATH] doctor [--dll-dir DIR] [--host-dir DIR | --host-exe PATH]\n"
    "                    [--rate RATE | --open RATE] [--load] [--time-limit S] [--json] [--report FILE]\n"
    "What the driver will load and read at its next CANOpen: KOVRANE.dll, each vendor library\n"
    "(found where, loadable or not, its version, missing entry points, stand-ins), every registry\n"
    "value the driver reads, and which path the next CANOpen takes. Nothing is opened and no\n"
    "vendor code runs, unless --load or --open asks for it.\n"
    "\n"
    "  --dll-dir DIR     the folder the host gives the driver with SetDllDirectory\n"
    "  --host-dir DIR    search as the host server in DIR does: its own folder first; a relative\n"
    "                    \"VCIDLL\" is taken from there\n"
    "  --host-exe PATH   the same, with the host server's program\n"
    "  --rate RATE       the board's timing for RATE kbit/s, without opening\n"
    "  --open RATE       open the line once at RATE in a child process with a time limit, close it\n"
    "                    again, and compare with the prediction; after a failed open, also --load\n"
    "  --load            also load each library for real, in a child process of its own with a\n"
    "                    time limit, and report the Windows error of a load that fails\n"
    "  --time-limit S    the time limit of the open and of each load, in seconds (default 10)\n"
    "  --json            the findings and the prediction as one JSON object\n"
    "  --report FILE     also write a support report to FILE (with --open: the trace of the open);\n"
    "                    it holds PATH and the names of folders, which may name people\n"
    "\n"
    "Every finding is one line: 'error:', 'warning:' or 'note:', what it concerns, what was found,\n"
    "and after '; fix:' what to do; a registry fix is followed by its .reg text.\n"
    "Exit status: 0 no error, 1 at least one error, 2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  kovrane-host doctor\n"
    "  kovrane-host doctor --host-exe \"C:\\Program Files\\Host\\server.exe\" --rate 250\n"
    "  kovrane-host doctor --dll-dir ..\\sim --open 125 --report support.txt\n";

} // namespace

// Arguments are taken from left to right, and the first bad one ends the command with status 2.
// --help therefore wins over whatever follows it, but not over an error before it.
int RunDoctorCommand(int argc, char** argv, const char* dllPath, const char* dllDir)
{
    DoctorOptions doctor;
    const char* hostDir = nullptr;
    const char* hostExe = nullptr;
    const char* reportFile = nullptr;
    bool json = false;
    // Starts at 1 because argv[0] is the word "doctor" itself.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::uint32_t rate = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kDoctorUsage, stdout);
            return kExitOk;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--load") {
            doctor.load = true;
        } else if (arg == "--report") {
            if (!TakeTextOption(argc, argv, i, reportFile)) {
                return kExitUsage;
            }
        } else if (arg == "--host-dir") {
            if (!TakeTextOption(argc, argv, i, hostDir)) {
                return kExitUsage;
            }
        } else if (arg == "--host-exe") {
            if (!TakeTextOption(argc, argv, i, hostExe)) {
                return kExitUsage;
            }
        } else if (arg == "--dll-dir") {
            // Writes into the parameter, so a --dll-dir after the word "doctor" replaces the one
            // the console was given before it.
            if (!TakeTextOption(argc, argv, i, dllDir)) {
                return kExitUsage;
            }
        } else if (arg == "--time-limit") {
            std::uint32_t seconds = 0;
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, kLongestTimeLimitS, seconds)) {
                return kExitUsage;
            }
            doctor.timeLimitMs = seconds * 1000;
        } else if (arg == "--open" || arg == "--rate") {
            if (!TakeNumberOption(argc, argv, i, NumberBase::Decimal, 1, kHighestBitRate, rate)) {
                return kExitUsage;
            }
            // --rate and --open share one rate, and the last one given wins. The wish to open is
            // kept once set: "--open 125 --rate 250" opens at 250, and so does "--rate 125 --open
            // 250".
            doctor.haveRate = true;
            doctor.rate = rate;
            doctor.open = doctor.open || arg == "--open";
        } else {
            ToolError("doctor: unknown argument %s (see --help)", argv[i]);
            return kExitUsage;
        }
    }
    // Both options end up in doctor.hostDir, so the second would silently replace the first. This
    // can be tested only after the loop, as they may come in either order.
    if (hostDir != nullptr && hostExe != nullptr) {
        ToolError("doctor: give --host-dir or --host-exe, not both");
        return kExitUsage;
    }
    if (hostDir != nullptr && !TakeFolderOption("--host-dir", hostDir, doctor.hostDir)) {
        return kExitUsage;
    }
    // The program is not started here: it only has to exist and not be a folder, and then just its
    // folder is kept.
    if (hostExe != nullptr) {
        const DWORD attributes = GetFileAttributesA(hostExe);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ToolError("--host-exe: %s is not a file", hostExe);
            return kExitUsage;
        }
        std::string program(hostExe);
        // Either slash ends the folder part, and it is kept with the folder, so that a file in a
        // drive's root gives "C:\" and not "C:". "C:\Host\server.exe" gives "C:\Host\", and a bare
        // "server.exe" gives ".", the current folder.
        const std::size_t slash = program.find_last_of("\\/");
        if (!TakeFolderOption("--host-exe", slash == std::string::npos ? "." : program.substr(0, slash + 1).c_str(),
                        doctor.hostDir)) {
            return kExitUsage;
        }
    }
    // The trace has a use only in the support report, so it is asked for only when a file for that
    // was named.
    doctor.captureTrace = reportFile != nullptr;
    if (dllDir != nullptr) {
        if (!TakeFolderOption("--dll-dir", dllDir, doctor.dllDir)) {
            return kExitUsage;
        }
        // Changes the library search of this whole process, so it must come before RunDoctor,
        // whose first check loads the driver.
        SetDllDirectoryA(doctor.dllDir.c_str());
    }
    LineBuffer defaultPath;
    // A path given with --dll is taken as it is. If it cannot be loaded, that is no usage error
    // here: CheckDriverFile makes it a finding of the report. Status 3 is left for the case that
    // no path can be formed at all.
    if (dllPath != nullptr) {
        doctor.driverPath = dllPath;
    } else if (DefaultDriverPath(defaultPath)) {
        doctor.driverPath = defaultPath.CStr();
    } else {
        ToolError("cannot tell the folder of this program; give the driver library with --dll");
        return kExitNoDriver;
    }
    const DoctorReport report = RunDoctor(doctor);
    const std::string text = json ? RenderDoctorJson(report) : RenderDoctorText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed before the support report is written, so the findings are out even if that fails,
    // and come before the note on stderr.
    std::fflush(stdout);
    if (reportFile != nullptr) {
        const std::string support = RenderSupportReport(report);
        // Binary mode writes the text byte for byte, with no translation of line ends.
        std::FILE* file = std::fopen(reportFile, "wb");
        // A short write counts as a failure, and so does a file that could not be opened; both are
        // reported below, after the file is closed.
        const bool written = file != nullptr && std::fwrite(support.data(), 1, support.size(), file) == support.size();
        // fclose writes out what is still buffered, so a full disk may show only here, after
        // fwrite has reported success.
        if (file != nullptr && std::fclose(file) != 0) {
            ToolError("--report: cannot write %s", reportFile);
            return kExitErrorFound;
        }
        if (!written) {
            ToolError("--report: cannot write %s", reportFile);
            return kExitErrorFound;
        }
        std::fprintf(stderr, "kovrane-host doctor: the support report is in %s. %s\n", reportFile,
                     kSupportReportNotice);
    }
    // A support report that was written leaves the status to the findings alone; one that could
    // not be written has already returned 1 above, even if the checks found no error.
    return report.HasError() ? kExitErrorFound : kExitOk;
}
