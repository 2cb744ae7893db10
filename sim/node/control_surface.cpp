// The node's control commands done to the selected device.
#include "sim/node/control_surface.h"

#include <cstdio>

#include "sim/node/control_command.h"

bool ControlSurface::Run(std::uint64_t now)
{
    // The default is chosen at the first run and not in the constructor, so devices may still be
    // added to the set in between.
    if (selected_ == nullptr && !devices_.Devices().empty()) {
        selected_ = devices_.Devices().front().get();
    }
    // The time is tested first, so a line that is held back stays in the input. "wait 500" done at
    // 1000 sets waitUntil_ to 1500 and ends the loop; the next line is taken by a call with now at
    // 1500 or later.
    while (now >= waitUntil_ && input_.Next(line_)) {
        // Reset before Do, because the line itself may be a wait that sets a new time.
        waitUntil_ = 0;
        if (!Do(line_, now)) {
            return false;
        }
    }
    return true;
}

bool ControlSurface::Do(const std::string& line, std::uint64_t now)
{
    ControlCommand command;
    LineBuffer error;
    if (!ParseControlCommand(line, command, error)) {
        // A bad line is counted and still returns true: false is kept for quit, which ends Run.
        ++failures_;
        std::fprintf(stderr, "error: %s\n", error.CStr());
        return true;
    }
    VirtualDevice& device = *selected_;
    FrameOutbox out;
    switch (command.verb) {
    case ControlVerb::None:
        return true;
    case ControlVerb::Quit:
        return false;
    case ControlVerb::Wait:
        waitUntil_ = now + command.number;
        return true;
    case ControlVerb::Device: {
        VirtualDevice* found = devices_.Find(static_cast<std::uint8_t>(command.number));
        if (found == nullptr) {
            ++failures_;
            std::fprintf(stderr, "error: device: this node plays no device with node-id %u\n",
                         static_cast<unsigned>(command.number));
            return true;
        }
        selected_ = found;
        std::printf("node: commands go to node %u\n", static_cast<unsigned>(command.number));
        std::fflush(stdout);
        return true;
    }
    case ControlVerb::Set:
        if (!device.Set(command.index, command.subIndex, command.value, now, out, error)) {
            ++failures_;
            std::fprintf(stderr, "error: %s\n", error.CStr());
        }
        break;
    case ControlVerb::Emcy:
        device.RaiseError(command.code, std::span(command.bytes.data(), command.byteCount), out);
        break;
    case ControlVerb::ClearEmcy:
        if (command.allCodes) {
            device.ClearErrors(out);
        } else {
            device.ClearError(command.code, out);
        }
        break;
    case ControlVerb::Silent:
        device.SetSilent(command.on);
        break;
    case ControlVerb::Status:
        device.ReportStatus();
        devices_.ReportStatus();
        break;
    }
    // Reached by the verbs that break, a Set that failed included; the verbs that return above
    // have put nothing into out.
    devices_.Flush(&device, out, now);
    return true;
}
