// What the console says after a CANOpen: the doctor's first error after a
// failure, the path and rate after a success.
#include "field/doctor/open_diagnosis.h"

#include "backends/board_bit_timing.h"
#include "config/registry_configuration.h"
#include "config/registry_keys.h"
#include "field/doctor/doctor.h"
#include "field/loader/file_paths.h"
#include "field/loader/library_search.h"
#include "interfaces/board_interface.h"
#include "interfaces/channel_interface.h"

// Reruns the doctor with the same driver path, library folder and probe program as the open that
// failed, then turns its first error into one line: subject, what was found and, if there is one,
// the fix.
std::string DescribeFailedOpen(const OpenContext& context)
{
    DoctorOptions options;
    options.driverPath = context.driverPath;
    options.dllDir = context.dllDir;
    options.probeProgram = context.probeProgram;
    // The open has run vendor code: the load probe sees what its start-up did.
    options.load = true;
    const DoctorReport report = RunDoctor(options);
    const Finding* cause = report.FirstError();
    // A null cause means that the report holds no error, so the text points at what file and
    // registry checks cannot show: the interface itself.
    if (cause == nullptr) {
        return "the doctor finds nothing in the files, the registry or a real load of each library that stops the "
               "line: the interface refused it (not connected, in use, or another board type, location or IRQ); see "
               "kovrane-host doctor --open";
    }
    std::string text = cause->subject + ": " + cause->found;
    if (!cause->fix.empty()) {
        text += "; fix: " + cause->fix;
    }
    return text;
}

// The path is told from the modules loaded in this process, so call it while the line is still
// open. A loaded channel library settles it; otherwise the board path is described.
std::string DescribeOpenLine(const OpenContext& context, std::uint32_t rate)
{
    const std::string channel = LoadedModulePath(kChannelLibraryName);
    if (!channel.empty()) {
        std::string line = "line open at " + std::to_string(rate) + " kbit/s on the channel path (" + channel + ")";
        if (context.trace) {
            line += "; the channel path writes no trace lines";
        }
        return line;
    }
    // The driver key as the driver's own configuration code reads it.
    const DriverSettings settings = ReadDriverSettings();
    const std::string boardLibrary = settings.boardLibraryName.data();
    // The setting may hold a path as well as a name; the module is looked up by its file name. If
    // it is not loaded, the line shows the setting as it stands.
    const std::string board = LoadedModulePath(FileNameOf(boardLibrary).c_str());
    const std::uint32_t running = BoardRateRunning(rate);
    std::string line = "line open at " + std::to_string(rate) + " kbit/s on the board path (" +
                       (board.empty() ? boardLibrary : board) + "); the controller runs at " +
                       std::to_string(running) + " kbit/s";
    // A rate without a timing of its own still opens, at another speed. Asked for 800 kbit/s, the
    // controller runs at 500, and the line gives both numbers.
    if (running != rate) {
        line += ": the board path has no timing for " + std::to_string(rate) + " kbit/s and uses the " +
                std::to_string(running) + " kbit/s timing";
    }
    // Explains a silent trace: the console asked for it, but the driver's own setting has it
    // switched off.
    if (context.trace && !settings.monitorEnabled) {
        line += std::string("; no trace: \"") + kMonitorValue + "\" in HKEY_LOCAL_MACHINE\\" + kDriverKey + " is 0";
    }
    return line;
}
