// kovrane-node: simulated CANopen devices on the simulated CAN bus. Without
// a device description it plays the fixed node (five objects); with --eds or
// --device it plays the devices that EDS or DCF files describe, many in one
// process if asked. Each sends its boot-up message, follows NMT commands,
// serves SDO, produces its heartbeat and EMCYs, guards, consumes heartbeats
// and runs its PDOs; control commands on standard input or in a script act
// on the devices as their applications would. With --check it only reads
// EDS/DCF files and says what it makes of them, without the bus.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "canopen/connection_set.h"
#include "sim/attach/bus_attach.h"
#include "sim/frames/sim_frame.h"
#include "sim/node/control_input.h"
#include "sim/node/control_surface.h"
#include "sim/node/description_check.h"
#include "sim/node/device_set.h"
#include "sim/node/node_report.h"

namespace {

// Turns the command line into a list of devices, or of files to check, and then runs a single loop
// over one bus port. Each round does the control commands, then the timers, then waits for frames
// no longer than the next timer or command allows. Whatever can fail on bad input, such as
// options, descriptions and the script, is done before the bus is attached. A stop from any source
// leaves the loop and goes through the same shutdown.
constexpr std::uint32_t kPollMs = 20; // how often the loop looks at the stop request and the commands

// The defaults named in this text repeat the initial values in NodeOptions, and the ranges repeat
// the limits in ParseOptions; they have to be changed together.
const char kUsage[] =
    "Usage: kovrane-node [OPTION...]\n"
    "       kovrane-node --check [--json] [--strict] [--node-id N] FILE...\n"
    "Simulated CANopen devices on the simulated CAN bus (the bus named by --bus or\n"
    "KOVRANE_SIM_BUS, default \"kovrane\").\n"
    "Without --eds or --device it plays the fixed node: the objects 1000h, 1001h, 1008h,\n"
    "1017h and 1018h, and a heartbeat while 1017h is not 0. With them it plays the devices\n"
    "that EDS or DCF files describe: SDO (expedited, segmented, block), NMT, heartbeat,\n"
    "node guarding, the heartbeat consumer, EMCY, SYNC (consumer and producer) and PDOs\n"
    "(docs/virtual-devices.md).\n"
    "\n"
    "Options:\n"
    "  --eds FILE        play the device that FILE describes, with the node-id of --node-id\n"
    "  --device FILE:N   play the device that FILE describes with node-id N; may be given\n"
    "                    many times, so one process plays many devices\n"
    "  --node-id N       node-id of the fixed node, of --eds or of --check, 1 to 127 (default 5)\n"
    "  --strict          refuse a file at the first deviation from CiA 306, instead of\n"
    "                    taking it in its sound reading with a warning\n"
    "  --check           read the FILEs only (no bus): for each deviation the severity,\n"
    "                    line, section, what CiA 306 asks and what the node takes;\n"
    "                    exit status 0 with warnings only, 1 with an error\n"
    "  --json            with --check: the same as JSON, for other tools\n"
    "  --rate KBIT       bit rate of its bus port in kbit/s, 0 for any (default 125)\n"
    "  --bus NAME        the bus, in place of KOVRANE_SIM_BUS (1 to 63 letters, digits,\n"
    "                    '-', '_' or '.')\n"
    "  --heartbeat MS    producer heartbeat time of the fixed node in ms (default 0)\n"
    "  --script FILE     control commands to do first, one per line\n"
    "  --quiet           report only status lines and warnings, not every request\n"
    "  --duration MS     stop after MS ms\n"
    "  --ignore-stdin    do not read standard input\n"
    "  --version         the version of this program\n"
    "  -h, --help        this text\n"
    "\n"
    "Control commands (standard input or --script, one per line):\n"
    "  set INDEX SUB VALUE   write an object as the device itself does; fires a mapped\n"
    "                        event-driven TPDO (VALUE: a number, or the text of a string)\n"
    "  emcy CODE [BYTE...]   raise an error: EMCY with up to 5 extra bytes, 1001h and 1003h\n"
    "  clear-emcy [CODE]     clear that error, or all; the error reset goes out when none is left\n"
    "  silent on|off         the device sends and hears nothing, as with its cable pulled\n"
    "  status                print the device's state\n"
    "  device N              the device the following commands address (default: the first)\n"
    "  wait MS               hold the following commands back for MS ms\n"
    "  quit                  stop\n"
    "INDEX, SUB, CODE and BYTE are hexadecimal; N and MS decimal.\n"
    "\n"
    "It stops on Ctrl-C, when its console is closed, after --duration, on \"quit\", or when\n"
    "its script is done and standard input has ended (unless --ignore-stdin). It warns when\n"
    "another node on the bus uses the node-id of one of its devices.\n"
    "\n"
    "Examples:\n"
    "  kovrane-node --node-id 7 --rate 250 --heartbeat 1000\n"
    "  kovrane-node --eds docs\\samples\\digital-io.eds --node-id 10\n"
    "  kovrane-node --device digital-io.eds:10 --device digital-io.eds:11 --device sensor.eds:20\n"
    "  kovrane-node --eds sensor.eds --node-id 20 --script faults.txt --ignore-stdin\n"
    "  kovrane-node --check drive.eds io-module.dcf\n"
    "  kovrane-node --check --json --strict drive.eds\n";

// What the command line asks for. After ParseOptions has returned run, either check is set and
// checkFiles is not empty, or devices holds at least one device and no node-id twice.
struct NodeOptions {
    std::uint32_t nodeId = 5;
    // Tells an explicit --node-id 5 from the default 5, so that it can be refused where only
    // --device is given.
    bool nodeIdGiven = false;
    const char* eds = nullptr;
    std::vector<DeviceSpec> devices;
    std::uint32_t rate = 125;
    std::uint32_t heartbeatMs = 0;
    const char* script = nullptr;
    bool quiet = false;
    bool strict = false;
    bool check = false;
    bool json = false;
    // Points into argv, which lives as long as the process, so the texts are not copied.
    std::vector<const char*> checkFiles;
    StopOptions stop;
};

// Works in two passes: the options are first collected in any order, then their combinations are
// judged. A rule that looks at two options therefore belongs after the parser call, as the second
// option may not have been read yet inside it.
ToolStart ParseOptions(int argc, char** argv, NodeOptions& options)
{
    const ToolCommand command{"kovrane-node", kUsage, &options.stop, false};
    // Starting at argc makes the range of files below empty unless the parser sets an earlier
    // position.
    int firstFile = argc;
    // Tries one argument at a time. The position i comes by reference, so that an option with a
    // value can step past it; notMine hands the argument back to the parser.
    const ToolStart parsed = ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "--node-id") {
            options.nodeIdGiven = true;
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, kMinNodeId, kMaxNodeId, options.nodeId));
        }
        if (arg == "--eds") {
            return Took(TakeTextOption(argc, argv, i, options.eds));
        }
        if (arg == "--device") {
            const char* text = nullptr;
            if (!TakeTextOption(argc, argv, i, text)) {
                return OptionResult::failed;
            }
            DeviceSpec spec;
            LineBuffer error;
            if (!ParseDeviceSpec(text, spec, error)) {
                std::fprintf(stderr, "error: %s\n", error.CStr());
                return OptionResult::failed;
            }
            options.devices.push_back(spec);
            return OptionResult::taken;
        }
        if (arg == "--rate") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 1000, options.rate));
        }
        if (arg == "--heartbeat") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 0xFFFF, options.heartbeatMs));
        }
        if (arg == "--quiet") {
            options.quiet = true;
            return OptionResult::taken;
        }
        if (arg == "--script") {
            return Took(TakeTextOption(argc, argv, i, options.script));
        }
        if (arg == "--bus") {
            return Took(TakeBusOption(argc, argv, i));
        }
        // Pairs each plain switch with the flag it sets, so another one needs only another pair.
        // The comparison is by text, because arg is a string_view.
        for (const auto& [name, flag] : {std::pair{"--strict", &options.strict}, std::pair{"--check", &options.check},
                                         std::pair{"--json", &options.json}}) {
            if (arg == name) {
                *flag = true;
                return OptionResult::taken;
            }
        }
        return OptionResult::notMine;
    }, &firstFile);
    if (parsed != ToolStart::run) {
        return parsed;
    }
    options.checkFiles.assign(argv + firstFile, argv + argc);
    // Checking ends here, before the rules for devices, so devices stays empty. --node-id remains
    // allowed, as CheckFiles passes it on.
    if (options.check) {
        if (options.checkFiles.empty()) {
            std::fprintf(stderr, "error: --check needs the FILEs to check\n");
            return ToolStart::usageError;
        }
        if (options.eds != nullptr || !options.devices.empty() || options.script != nullptr) {
            std::fprintf(stderr, "error: --check reads FILEs only; it plays no device (--eds, --device, --script)\n");
            return ToolStart::usageError;
        }
        return ToolStart::run;
    }
    if (options.json) {
        std::fprintf(stderr, "error: --json goes with --check\n");
        return ToolStart::usageError;
    }
    // Bare file names have a meaning only with --check; the first one is reported as unknown.
    if (!options.checkFiles.empty()) {
        ReportUnknownArgument(options.checkFiles.front());
        return ToolStart::usageError;
    }
    // The --eds device goes to the front wherever it stood on the command line, which makes it the
    // first device, the one control commands address by default. With --eds a.eds --device
    // b.eds:11 the list is a.eds as node 5, then b.eds as node 11.
    if (options.eds != nullptr) {
        options.devices.insert(options.devices.begin(),
                               DeviceSpec{options.eds, static_cast<std::uint8_t>(options.nodeId)});
    } else if (options.devices.empty()) {
        // A DeviceSpec without a description stands for the fixed node.
        options.devices.push_back(DeviceSpec{{}, static_cast<std::uint8_t>(options.nodeId)});
    } else if (options.nodeIdGiven) {
        std::fprintf(stderr, "error: --node-id goes with --eds or the fixed node; --device gives its own\n");
        return ToolStart::usageError;
    }
    // Comes after the --eds device has been added, so that it is counted too.
    if (options.devices.size() > kMaxDevices) {
        std::fprintf(stderr, "error: at most %u devices in one process\n", static_cast<unsigned>(kMaxDevices));
        return ToolStart::usageError;
    }
    // Node-ids must be unique on a CANopen bus, and all these devices share one. Each device is
    // compared with those before it: for 10, 11, 10 the match is found at i = 2, j = 0.
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (options.devices[i].nodeId == options.devices[j].nodeId) {
                std::fprintf(stderr, "error: two devices with node-id %u\n",
                             static_cast<unsigned>(options.devices[i].nodeId));
                return ToolStart::usageError;
            }
        }
    }
    return ToolStart::run;
}

// --check: reads the files, prints what the node makes of them, and attaches to no bus.
int CheckFiles(const NodeOptions& options)
{
    // All files are read before anything is printed, because the JSON report and the exit status
    // cover them together.
    std::vector<CheckedFile> checked;
    for (const char* file : options.checkFiles) {
        checked.push_back(
            CheckDescriptionFile(file, EdsReading{options.strict}, static_cast<std::uint8_t>(options.nodeId)));
    }
    if (options.json) {
        std::fputs(CheckReportJson(checked).c_str(), stdout);
    } else {
        for (const CheckedFile& file : checked) {
            std::fputs(CheckReportText(file).c_str(), stdout);
        }
    }
    std::fflush(stdout);
    return CheckExitStatus(checked);
}

} // namespace

// Returns 0 after a normal stop, 1 when the setup or a control command failed, and 2 for a bad bus
// name; ParseOptions and CheckFiles lead to exit statuses of their own. The returns before
// AttachToBus succeeds have no port to close.
int main(int argc, char** argv)
{
    NodeOptions options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }
    if (options.check) {
        return CheckFiles(options);
    }

    // Filled by CheckBusName and needed again for the start message.
    BusNameText bus{};
    if (!CheckBusName(bus)) {
        return 2;
    }
    SetReportQuiet(options.quiet);
    DeviceSet devices;
    // The narrowing loses nothing, since ParseOptions limits --heartbeat to FFFFh.
    if (!devices.Create(options.devices, static_cast<std::uint16_t>(options.heartbeatMs),
                        EdsReading{options.strict})) {
        return 1;
    }
    ControlInput input;
    if (options.script != nullptr) {
        LineBuffer error;
        // The script is loaded before standard input is watched, and a file that cannot be read
        // ends the program before it joins the bus.
        if (!input.LoadScript(options.script, error)) {
            std::fprintf(stderr, "error: %s\n", error.CStr());
            return 1;
        }
    }

    // The bus: one port for every device of the process.
    const int port = AttachToBus("kovrane-node");
    if (port < 0) {
        return 1;
    }
    // The bit rate is set and the port handed to the devices before PowerOn, so that they start on
    // a port that is ready.
    simhub_port_set_rate(port, options.rate);
    devices.Attach(port);

    InstallStopRequest(false); // standard input carries control commands, read below
    if (options.stop.watchInput) {
        input.WatchStandardInput();
    }
    ControlSurface control(devices, input);

    std::printf("node: %u device%s on bus '%s' at %u kbit/s\n", static_cast<unsigned>(options.devices.size()),
                options.devices.size() == 1 ? "" : "s", bus.data(), static_cast<unsigned>(options.rate));
    devices.PowerOn(GetTickCount64());
    std::printf("node: ready\n");
    // Output to a pipe is buffered, so without the flush a program waiting for the ready line
    // might not see it for a long time.
    std::fflush(stdout);

    // Taken after PowerOn, so --duration does not count the time spent reading files and
    // attaching.
    const ULONGLONG start = GetTickCount64();
    // Starts as true without a script, which keeps the message about its end from being printed.
    bool scriptDone = options.script == nullptr;
    while (!StopRequested()) {
        const ULONGLONG now = GetTickCount64();
        // A duration of 0 means no limit.
        if (options.stop.durationMs != 0 && now - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        // Commands come before the timers and the waiting, so what they change takes effect in the
        // same round. A false result is the quit command.
        if (!control.Run(now)) {
            RequestStop("quit command");
            break;
        }
        devices.ListenFor(); // a control command may have set a PDO or the SYNC identifier up
        // Having no commands left is not enough: after a final "wait 500" the loop goes on until
        // those 500 ms are over. Then the program stops if it was reading standard input; with
        // --ignore-stdin it says once that the script is done and keeps the devices running.
        if (input.Exhausted() && control.WaitingUntil() <= now) {
            if (options.stop.watchInput) {
                RequestStop("end of input");
                break;
            }
            if (!scriptDone) {
                scriptDone = true;
                std::printf("node: script done\n");
                std::fflush(stdout);
            }
        }
        devices.Tick(now);
        std::uint32_t wait = devices.WaitBudget(now, kPollMs);
        // Shortens the wait so that held-back commands go on in time: with 20 ms to wait and
        // commands due in 5, it waits 5. The test keeps the unsigned subtraction from wrapping for
        // a time already past, and the minimum always fits the narrower type.
        if (control.WaitingUntil() > now) {
            wait = static_cast<std::uint32_t>(std::min<ULONGLONG>(wait, control.WaitingUntil() - now));
        }
        SimFrame frame{};
        // Any result but 1 brings no frame, and the loop simply starts its next round.
        if (simhub_port_receive(port, &frame, wait) == 1) {
            // The clock is read again because the receive may have waited; with the older now,
            // deadlines set by this frame would fall too early.
            devices.Receive(FromSimFrame(frame), GetTickCount64());
            // What else came meanwhile, before the timers are looked at again.
            while (simhub_port_receive(port, &frame, 0) == 1) {
                devices.Receive(FromSimFrame(frame), GetTickCount64());
            }
        }
    }
    // Every way out of the loop arrives here, so the port is closed exactly once.
    simhub_port_close(port);
    std::printf("node: stopped (%s)\n", StopReason());
    std::fflush(stdout);
    // Called last, when the port is closed and the final line is flushed, so no shutdown work is
    // left after it.
    StopCompleted();
    // A failed control command does not end the loop, but it shows in the exit status, so a
    // calling script can notice it.
    return control.Failures() == 0 ? 0 : 1;
}
