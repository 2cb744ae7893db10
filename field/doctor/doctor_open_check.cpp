// The open: with --open the line is opened once at the rate and closed again,
// in a child process with a time limit (open_probe.h), and what the driver did
// (result, path, library, rate) is compared with the prediction. Any
// difference is an error that says which of the two was wrong. An open that
// hangs or crashes is an error of its own. After an open that failed, the
// load probe runs (vendor code has run by then), and its findings come first.
#include <algorithm>

#include "backends/board_bit_timing.h"
#include "field/doctor/doctor_checks.h"
#include "field/doctor/open_probe.h"
#include "field/loader/file_paths.h"
#include "interfaces/channel_interface.h"

namespace {

// What the open would load in this process: the doctor's own search, since a
// --host-dir prediction describes another program. The open's child is a
// program of the doctor's folder, so it searches the same way.
std::string LocalSearch(const DoctorContext& context, const std::string& name)
{
    return SearchLibrary(name, context.options.dllDir).found;
}

std::string SecondsText(DWORD ms) { return std::to_string(ms / 1000) + " s"; }

// What the open's child did, as report lines; false when it could not open.
void DescribeChild(DoctorContext& context, const OpenProbeResult& child)
{
    const DoctorOptions& options = context.options;
    const DoctorOpen& open = context.report.open;
    if (child.outcome == OpenProbeOutcome::OpenHung) {
        context.Line("  CANOpen(%u) did not return within %s: the doctor ended it", static_cast<unsigned>(options.rate),
                     SecondsText(options.timeLimitMs).c_str());
        return;
    }
    if (child.outcome == OpenProbeOutcome::Crashed && child.result < 0) {
        context.Line("  %s", child.text.c_str());
        return;
    }
    context.Line("  CANOpen(%u) returned %d", static_cast<unsigned>(options.rate), open.result);
    if (!open.channel.empty()) {
        context.Line("  in use: the channel library %s (channel path)", open.channel.c_str());
    } else if (!open.board.empty()) {
        context.Line("  in use: the board library %s (board path, the controller runs at %u kbit/s)",
                     open.board.c_str(), static_cast<unsigned>(BoardRateRunning(options.rate)));
    } else {
        context.Line("  in use: no vendor library is loaded in the open's process");
    }
    if (child.outcome == OpenProbeOutcome::Closed) {
        context.Line("  CANClose: the line is closed again");
    } else {
        context.Line("  %s", child.text.c_str());
    }
}

} // namespace

Findings CheckOpen(DoctorContext& context)
{
    Findings findings;
    const DoctorOptions& options = context.options;
    if (!options.open || context.driver.module == nullptr) {
        return findings;
    }
    DoctorOpen& open = context.report.open;
    const DoctorPrediction& prediction = context.report.prediction;
    context.Section("open at " + std::to_string(options.rate) + " kbit/s, in a child process, up to " +
                    SecondsText(options.timeLimitMs));
    OpenProbeRequest request;
    request.probeProgram = options.probeProgram;
    request.driverPath = options.driverPath;
    request.dllDirectory = options.dllDir;
    request.boardFile = FileNameOf(context.registry.boardLibraryName);
    request.rate = options.rate;
    request.trace = options.captureTrace;
    request.timeoutMs = options.timeLimitMs;
    const OpenProbeResult child = ProbeOpen(request);
    const std::string subject = "CANOpen(" + std::to_string(options.rate) + ")";
    if (child.outcome == OpenProbeOutcome::NotStarted) {
        context.Line("  not opened: %s", child.text.c_str());
        findings.push_back({Severity::warning, subject, "the line was not opened: " + child.text,
                            "run kovrane-host.exe from the package's bin folder, beside KOVRANE.dll", {}});
        return findings;
    }
    open.ran = true;
    open.result = child.result;
    open.failure = child.text;
    open.channel = child.channel;
    open.board = child.board;
    open.trace = child.trace;
    DescribeChild(context, child);

    const char* support = "send the doctor's --report file to support";
    const bool predictedOpen =
        prediction.path == PredictedPath::ChannelFirst || prediction.path == PredictedPath::Board;
    if (open.result == 1 && !predictedOpen) {
        findings.push_back({Severity::error, subject,
                            std::string("the line opened although the prediction said CANOpen returns 0 (") +
                                PredictedPathName(prediction.path) + "): the prediction was wrong",
                            support, {}});
    } else if (child.outcome == OpenProbeOutcome::Closed && open.result != 1 && predictedOpen) {
        findings.push_back({Severity::error, subject,
                            "it returned " + std::to_string(open.result) +
                                " although the prediction said it opens: the driver was refused by "
                                "what the doctor cannot read (" +
                                (open.channel.empty() ? "the board, its location, IRQ or board type"
                                                      : "the channel device or the rate") +
                                "), or the prediction was wrong",
                            "check that the interface is connected and configured, then " + std::string(support),
                            {}});
    }
    if (open.result == 1) {
        const bool channelPredicted = prediction.path == PredictedPath::ChannelFirst;
        if (!open.channel.empty() && !channelPredicted) {
            findings.push_back({Severity::error, subject,
                                "the driver took the channel path with " + open.channel +
                                    ", where the prediction said the board path: the prediction was wrong",
                                support, {}});
        } else if (!open.board.empty()) {
            const std::string expected = LocalSearch(context, context.registry.boardLibraryName);
            if (lstrcmpiA(open.board.c_str(), expected.c_str()) != 0) {
                findings.push_back({Severity::error, subject,
                                    "the driver loaded the board library " + open.board + ", where the prediction said " +
                                        (expected.empty() ? std::string("none is found") : expected) +
                                        ": the prediction was wrong",
                                    support, {}});
            }
        } else if (open.channel.empty()) {
            findings.push_back({Severity::error, subject,
                                "the line opened, but no vendor library that the doctor names is loaded: the "
                                "prediction was wrong",
                                support, {}});
        }
    }
    // After an open that failed, or did other than the files said, vendor code
    // has run: the load probe sees what its start-up did. Its findings come
    // first, and a difference that its error explains is only a note.
    const bool failed = child.outcome != OpenProbeOutcome::Closed || open.result != 1;
    Findings probed = failed || !findings.empty() ? ProbeLibraries(context) : Findings{};
    const bool explained = std::any_of(probed.begin(), probed.end(),
                                       [](const Finding& finding) { return finding.severity == Severity::error; });
    for (Finding& finding : findings) {
        if (!explained) {
            break;
        }
        finding.severity = Severity::note;
        finding.fix.clear();
        finding.found = open.result != 1 && predictedOpen
                            ? "it returned " + std::to_string(open.result) +
                                  " although the prediction from the files said it opens, as the load probe's error "
                                  "explains"
                            : finding.found + ", as the load probe's error explains";
    }
    if (child.outcome != OpenProbeOutcome::Closed) {
        findings.push_back({Severity::error, subject,
                            child.text + (child.outcome == OpenProbeOutcome::Crashed
                                              ? ": the host server's process would end the same way"
                                              : ": the doctor ended it; the host server would hang the same way"),
                            "connect the board and restart the interface's driver; if the open still fails so, " +
                                std::string(support),
                            {}});
    }
    for (Finding& finding : findings) {
        probed.push_back(std::move(finding));
    }
    return probed;
}
