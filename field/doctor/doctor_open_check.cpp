// The open: with --open the line is opened once at the rate and closed again,
// and what the driver did (result, path, library, rate) is compared with the
// prediction. Any difference is an error that says which of the two was wrong.
#include "backends/board_bit_timing.h"
#include "field/doctor/debug_output_capture.h"
#include "field/doctor/doctor_checks.h"
#include "interfaces/channel_interface.h"

namespace {

// Where the capture's sink, a plain function, keeps the trace lines of the
// one open that is running; null outside it.
std::vector<std::string>* traceLines = nullptr;

void KeepTraceLine(std::string_view line)
{
    if (traceLines != nullptr && traceLines->size() < 1000) {
        traceLines->emplace_back(line);
    }
}

// What the open would load in this process: the doctor's own search, since a
// --host-dir prediction describes another program.
std::string LocalSearch(const DoctorContext& context, const std::string& name)
{
    return SearchLibrary(name, context.options.dllDir).found;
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
    context.Section("open at " + std::to_string(options.rate) + " kbit/s");
    if (options.captureTrace) {
        traceLines = &open.trace;
        StartDebugOutputCapture(KeepTraceLine);
    }
    open.ran = true;
    open.result = context.driver.open(options.rate);
    open.channel = LoadedModulePath(kChannelLibraryName);
    const std::string boardName = FileNameOf(context.registry.boardLibraryName);
    open.board = boardName.empty() ? std::string() : LoadedModulePath(boardName.c_str());
    context.Line("  CANOpen(%u) returned %d", static_cast<unsigned>(options.rate), open.result);
    if (!open.channel.empty()) {
        context.Line("  in use: the channel library %s (channel path)", open.channel.c_str());
    } else if (!open.board.empty()) {
        context.Line("  in use: the board library %s (board path, the controller runs at %u kbit/s)",
                     open.board.c_str(), static_cast<unsigned>(BoardRateRunning(options.rate)));
    } else {
        context.Line("  in use: no vendor library is loaded in this process");
    }
    context.driver.close();
    if (options.captureTrace) {
        StopDebugOutputCapture();
        traceLines = nullptr;
    }
    context.Line("  CANClose: the line is closed again");

    const std::string subject = "CANOpen(" + std::to_string(options.rate) + ")";
    const char* support = "send the doctor's --report file to support";
    const bool predictedOpen =
        prediction.path == PredictedPath::ChannelFirst || prediction.path == PredictedPath::Board;
    if (open.result == 1 && !predictedOpen) {
        findings.push_back({Severity::error, subject,
                            std::string("the line opened although the prediction said CANOpen returns 0 (") +
                                PredictedPathName(prediction.path) + "): the prediction was wrong",
                            support, {}});
    } else if (open.result != 1 && predictedOpen) {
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
    return findings;
}
