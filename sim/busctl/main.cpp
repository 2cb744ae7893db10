// kovrane-busctl: sets the faults of the simulated CAN bus that a host meets
// on a real line (bus-off, unplugged ports, a split bus, error frames, no
// acknowledgement) and shows the state of the bus and its ports.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "sim/attach/bus_attach.h"
#include "sim/hub/simhub.h"
#include "toolkit/number_text.h"
#include "toolkit/tool_options.h"

namespace {

// Runs one command against the simulated bus: it shows the state or sets a fault through the
// simhub calls. main goes from the command line (ParseRequest) to the meaning of the argument
// (ParseTarget), then to the bus name and whether that bus exists, and only then to Run, so a
// malformed argument is refused before the bus is touched. The table kVerbs ties each command word
// to its Verb and says whether an argument must follow. Messages about errors go to stderr,
// results to stdout.
const char kUsage[] =
    "Usage: kovrane-busctl [OPTION...] COMMAND [ARGUMENT]\n"
    "Sets the faults of the simulated CAN bus named by KOVRANE_SIM_BUS (default \"kovrane\")\n"
    "and shows its state. The bus must exist: some program (a host, the node, the bus\n"
    "logger) is attached to it.\n"
    "\n"
    "Commands:\n"
    "  status             the bus and every open port: state, rate, owner, queues\n"
    "  bus-off PORT|all   the port's controller (or every one) goes bus-off: it sends and\n"
    "                     receives nothing until its host sets the line up again\n"
    "                     (CANClose and CANOpen)\n"
    "  recover            the bus whole again: every port plugged in, one bus,\n"
    "                     acknowledgement on, no error frames (bus-off stays until reopened)\n"
    "  error-frames RATE  error frames at RATE per second (0 to 1000; 0 stops them)\n"
    "  unplug PORT        the port hears nothing and nobody hears it\n"
    "  plug PORT          the port is on the bus again\n"
    "  split PORTS        the ports (numbers separated by commas) on one half of the bus,\n"
    "                     the others on the other half\n"
    "  join               the two halves are one bus again\n"
    "  ack on|off         off: no port acknowledges a frame; with wire timing the sender\n"
    "                     repeats it until its transmit queue is full\n"
    "\n"
    "Options:\n"
    "  --bus NAME         the bus to work on, in place of KOVRANE_SIM_BUS (a bus name is\n"
    "                     1 to 63 letters, digits, '-', '_' or '.')\n"
    "  -h, --help         this text\n"
    "  --version          the version of this program\n"
    "\n"
    "Ports and rates are decimal numbers. A port whose process has ended shows as dead.\n"
    "\n"
    "Exit status: 0 done, 1 failed (no such bus, a port that is not open), 2 usage (a bad\n"
    "command, port, rate or bus name).\n"
    "\n"
    "Examples:\n"
    "  kovrane-busctl status\n"
    "  kovrane-busctl bus-off 0\n"
    "  kovrane-busctl --bus plant error-frames 50\n"
    "  kovrane-busctl split 0,2\n"
    "  kovrane-busctl ack off\n";

enum class Verb { status, busOff, recover, errorFrames, unplug, plug, split, join, ack };

// One command word; takesArgument decides in ParseRequest whether a following word is accepted and
// whether its absence is an error.
struct VerbName {
    const char* name;
    Verb verb;
    bool takesArgument;
};

// A new command needs its row here, a case in Run, and one in ParseTarget if it takes an argument:
// the default there accepts an argument unchecked.
constexpr VerbName kVerbs[] = {
    {"status", Verb::status, false},   {"bus-off", Verb::busOff, true},
    {"recover", Verb::recover, false}, {"error-frames", Verb::errorFrames, true},
    {"unplug", Verb::unplug, true},    {"plug", Verb::plug, true},
    {"split", Verb::split, true},      {"join", Verb::join, false},
    {"ack", Verb::ack, true},
};

// Both pointers are borrowed: verb points into kVerbs and argument into argv. An argument stays
// null for commands that take none.
struct Request {
    const VerbName* verb = nullptr;
    const char* argument = nullptr;
};

// What the argument of a command means, checked before the bus is touched.
struct Target {
    // "bus-off all" leaves this default in place; a port number overwrites it.
    int port = SIMHUB_ALL_PORTS;
    std::uint32_t portMask = 0;
    std::uint32_t rate = 0;
    bool on = false;
};

// Gives the port number, or prints what is wrong and leaves port untouched. The upper bound is the
// highest port, so an accepted value can serve as a bit position in a port mask.
bool ParsePort(std::string_view text, int& port)
{
    std::uint32_t value = 0;
    if (ParseNumber(text, NumberBase::Decimal, SIMHUB_MAX_PORTS - 1, value) != NumberParse::Ok) {
        // The text may be a piece of a longer list, as in split, and then has no terminator of its
        // own; hence the printed length.
        std::fprintf(stderr, "error: '%.*s' is not a port (a decimal number from 0 to %d, of at most %u digits)\n",
                     static_cast<int>(text.size()), text.data(), SIMHUB_MAX_PORTS - 1,
                     static_cast<unsigned>(DigitCount(SIMHUB_MAX_PORTS - 1, NumberBase::Decimal)));
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

// The argument of the command, checked in full; a message for what is wrong.
bool ParseTarget(const Request& request, Target& target)
{
    // The commands without an argument come here with a null pointer, which a string_view must not
    // be built from.
    const std::string_view arg = request.argument != nullptr ? request.argument : "";
    switch (request.verb->verb) {
    case Verb::busOff:
        return arg == "all" || ParsePort(arg, target.port);
    case Verb::unplug:
    case Verb::plug:
        return ParsePort(arg, target.port);
    case Verb::errorFrames:
        if (ParseNumber(arg, NumberBase::Decimal, SIMHUB_MAX_ERROR_RATE, target.rate) != NumberParse::Ok) {
            std::fprintf(stderr, "error: '%s' is not a rate of error frames (a decimal number from 0 to %d per "
                                 "second)\n",
                         request.argument, SIMHUB_MAX_ERROR_RATE);
            return false;
        }
        return true;
    case Verb::split: {
        std::string_view rest = arg;
        // The test for an empty mask sends an empty argument through ParsePort once, which refuses
        // it. An accepted split therefore has at least one port; Run relies on that, since a mask
        // of 0 means join.
        while (!rest.empty() || target.portMask == 0) {
            const std::size_t comma = rest.find(',');
            int port = 0;
            if (!ParsePort(rest.substr(0, comma), port)) {
                return false;
            }
            // For "0,2" the mask goes from 0 to 1 and then to 5. A port named twice sets the same
            // bit again and does no harm.
            target.portMask |= 1u << port;
            if (comma == std::string_view::npos) {
                break;
            }
            rest = rest.substr(comma + 1);
            // Without this check "0," would pass as "0": the rest is empty and the mask is not, so
            // the loop would simply end.
            if (rest.empty()) {
                std::fprintf(stderr, "error: '%s' ends in a comma\n", request.argument);
                return false;
            }
        }
        return true;
    }
    case Verb::ack:
        if (arg != "on" && arg != "off") {
            std::fprintf(stderr, "error: ack takes on or off, not '%s'\n", request.argument);
            return false;
        }
        target.on = arg == "on";
        return true;
    default:
        return true;
    }
}

// Fills request from the words that the option parser hands to the lambda: the first is looked up
// in kVerbs, the next is kept as the argument if the verb takes one, and a further one is answered
// notMine. What the argument means is left to ParseTarget.
ToolStart ParseRequest(int argc, char** argv, Request& request)
{
    const ToolCommand command{"kovrane-busctl", kUsage, nullptr, false};
    const ToolStart start = ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        // Tested before the command words, so --bus may stand before the command, after it, or
        // between the command and its argument.
        if (arg == "--bus") {
            return Took(TakeBusOption(argc, argv, i));
        }
        if (request.verb == nullptr) {
            for (const VerbName& verb : kVerbs) {
                if (arg == verb.name) {
                    request.verb = &verb;
                    return OptionResult::taken;
                }
            }
            return OptionResult::notMine;
        }
        if (request.verb->takesArgument && request.argument == nullptr) {
            request.argument = argv[i];
            return OptionResult::taken;
        }
        return OptionResult::notMine;
    });
    // Whatever ended the parsing early is passed on first, so that a missing command is not
    // reported on top of it.
    if (start != ToolStart::run) {
        return start;
    }
    if (request.verb == nullptr) {
        std::fprintf(stderr, "error: no command given (kovrane-busctl --help lists them)\n");
        return ToolStart::usageError;
    }
    if (request.verb->takesArgument && request.argument == nullptr) {
        std::fprintf(stderr, "error: %s needs an argument (kovrane-busctl --help)\n", request.verb->name);
        return ToolStart::usageError;
    }
    return ToolStart::run;
}

// Every port of the mask (or the one port) is open now.
bool PortsOpen(std::uint32_t mask, const char* busName)
{
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        SimPortInfo info{};
        // The mask is tested first, so ports outside it are not asked about: a mask of 5 looks at
        // ports 0 and 2. A result of 0 means not open. A port whose process has ended still has an
        // entry, as ShowStatus shows, and so passes.
        if ((mask & (1u << port)) != 0 && simhub_port_info(port, &info) == 0) {
            std::fprintf(stderr, "error: port %d is not open on the bus '%s' (kovrane-busctl status lists the open "
                                 "ones)\n",
                         port, busName);
            return false;
        }
    }
    return true;
}

// Builds a list such as "on-bus,half-1,filtered" in the caller's buffer. The longest one,
// "dead,bus-off,unplugged,half-2,filtered", has 38 characters and fits into 48 with its
// terminator; a new word has to be counted in.
void StateText(const SimPortInfo& info, bool split, char (&text)[48])
{
    text[0] = '\0';
    const auto add = [&](const char* word) {
        if (text[0] != '\0') {
            // strncat takes the number of characters it may append, without the terminator, hence
            // the size less the current length less one.
            strncat(text, ",", sizeof text - std::strlen(text) - 1);
        }
        strncat(text, word, sizeof text - std::strlen(text) - 1);
    };
    if ((info.state & SIM_PORT_DEAD) != 0) {
        add("dead");
    }
    if ((info.state & SIM_PORT_BUS_OFF) != 0) {
        add("bus-off");
    }
    if ((info.state & SIM_PORT_UNPLUGGED) != 0) {
        add("unplugged");
    }
    // Written only if none of the three faults is set. The half and the filter do not count as
    // faults and are added after it.
    if ((info.state & (SIM_PORT_DEAD | SIM_PORT_BUS_OFF | SIM_PORT_UNPLUGGED)) == 0) {
        add("on-bus");
    }
    if (split) {
        add((info.state & SIM_PORT_SECOND_HALF) != 0 ? "half-2" : "half-1");
    }
    if ((info.state & SIM_PORT_FILTERED) != 0) {
        add("filtered");
    }
}

// A process creation time as "2026-12-30 16:40:12 UTC".
void CreationText(std::uint64_t created, char (&text)[32])
{
    // FILETIME holds the 64-bit time as two halves, low one first; the first cast keeps the lower
    // 32 bits, the shift brings down the upper ones.
    FILETIME time{static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    SYSTEMTIME utc{};
    if (created == 0 || !FileTimeToSystemTime(&time, &utc)) {
        std::snprintf(text, sizeof text, "at an unknown time");
        return;
    }
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                  utc.wMinute, utc.wSecond);
}

// Prints the bus line, a table of the open ports and then one sentence for each dead port. The
// dead ones get a second pass so that their long text does not break up the table.
int ShowStatus(const char* busName)
{
    SimBusInfo bus{};
    simhub_bus_info(&bus);
    // A held lock ends the command with status 1 before anything goes to stdout.
    if (bus.lockHolder != 0) {
        std::fprintf(stderr, "error: process %u keeps the lock of the bus '%s' and does not let go\n", bus.lockHolder,
                     busName);
        return 1;
    }
    std::printf("bus %s: %u port(s) open, %s, wire timing ", busName, bus.portsOpen, bus.split ? "split" : "whole");
    if (bus.wireKbit != 0) {
        std::printf("%u kbit/s", bus.wireKbit);
    } else {
        std::printf("off");
    }
    std::printf(", acknowledgement %s, error frames %u/s (%u sent)\n", bus.ackOn ? "on" : "off", bus.errorRate,
                bus.errorFramesSent);
    std::printf("port  state                 rate  pending  overruns  tx  refused  repeats  pid     owner\n");
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        SimPortInfo info{};
        // Closed ports are left out, so the numbers in the first column may have gaps.
        if (simhub_port_info(port, &info) == 0) {
            continue;
        }
        char state[48];
        StateText(info, bus.split != 0, state);
        std::printf("%4d  %-20s  %4u  %7u  %8u  %2u  %7u  %7u  %-6u  %s\n", port, state, info.rateKbit, info.pending,
                    info.overruns, info.txPending, info.txRefused, info.txRepeats, info.pid, info.owner);
    }
    for (int port = 0; port < SIMHUB_MAX_PORTS; ++port) {
        SimPortInfo info{};
        if (simhub_port_info(port, &info) == 0 || (info.state & SIM_PORT_DEAD) == 0) {
            continue;
        }
        char started[32];
        CreationText(info.created, started);
        std::printf("port %d is dead: its process %u (%s, started %s) has ended; the next program that attaches "
                    "takes the port back\n",
                    port, info.pid, info.owner, started);
    }
    return 0;
}

// Carries out the command and returns the exit status. A change that succeeds prints its result
// and returns 0 inside its case; one that simhub answers with 0 breaks out of the switch to the
// shared error message at the end.
int Run(const Request& request, const Target& target, const char* busName)
{
    switch (request.verb->verb) {
    case Verb::status:
        return ShowStatus(busName);
    case Verb::busOff:
        // The check for an open port applies to a single port; with "all" there is no one port to
        // shift into a mask.
        if (target.port != SIMHUB_ALL_PORTS && !PortsOpen(1u << target.port, busName)) {
            return 1;
        }
        if (simhub_fault_bus_off(target.port) == 0) {
            break;
        }
        if (target.port == SIMHUB_ALL_PORTS) {
            std::printf("every port of the bus '%s' is bus-off\n", busName);
        } else {
            std::printf("port %d is bus-off\n", target.port);
        }
        return 0;
    case Verb::recover:
        if (simhub_fault_recover() == 0) {
            break;
        }
        std::printf("the bus '%s' is whole again: every port plugged in, acknowledgement on, no error frames\n",
                    busName);
        return 0;
    case Verb::errorFrames:
        if (simhub_fault_error_frames(target.rate) == 0) {
            break;
        }
        std::printf("error frames: %u per second\n", target.rate);
        return 0;
    case Verb::unplug:
    case Verb::plug: {
        // Both commands share the open check and the simhub call; this flag picks the value passed
        // and the word printed.
        const bool unplug = request.verb->verb == Verb::unplug;
        if (!PortsOpen(1u << target.port, busName)) {
            return 1;
        }
        if (simhub_fault_unplug(target.port, unplug ? 1 : 0) == 0) {
            break;
        }
        std::printf("port %d is %s\n", target.port, unplug ? "unplugged" : "plugged in");
        return 0;
    }
    case Verb::split:
        // Every listed port must be open before the bus is split; the first one that is not ends
        // the command with nothing changed.
        if (!PortsOpen(target.portMask, busName)) {
            return 1;
        }
        if (simhub_fault_split(target.portMask) == 0) {
            break;
        }
        std::printf("the bus '%s' is split: ports %s on one half, the others on the other\n", busName,
                    request.argument);
        return 0;
    case Verb::join:
        // Joining is a split with no port in the mask.
        if (simhub_fault_split(0) == 0) {
            break;
        }
        std::printf("the bus '%s' is one bus again\n", busName);
        return 0;
    case Verb::ack:
        if (simhub_fault_ack(target.on ? 1 : 0) == 0) {
            break;
        }
        std::printf("acknowledgement %s\n", target.on ? "on" : "off");
        return 0;
    }
    // Reached only by break, that is, when a simhub call has refused the change.
    std::fprintf(stderr, "error: the bus '%s' did not take the change (is it held by a stuck process?)\n", busName);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Request request;
    const ToolStart parsed = ParseRequest(argc, argv, request);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }
    Target target;
    // A bad argument gives status 2 even if the bus does not exist, because this check comes
    // first. ParseTarget has already printed the reason.
    if (!ParseTarget(request, target)) {
        return 2;
    }
    BusNameText busName{};
    // Comes after ParseRequest, which handles --bus. The name it leaves in busName is used in the
    // messages from here on.
    if (!CheckBusName(busName)) {
        return 2;
    }
    // A missing bus is a failure (1) and not a usage error (2): the command line was well formed,
    // but there is nothing to work on.
    if (simhub_bus_exists() == 0) {
        std::fprintf(stderr, "error: there is no simulated CAN bus named '%s' (no program is attached to it)\n",
                     busName.data());
        return 1;
    }
    return Run(request, target, busName.data());
}
