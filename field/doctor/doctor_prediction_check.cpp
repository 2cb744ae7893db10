// The prediction: which way the next CANOpen goes, from what the earlier
// checks found, by the driver's own rules and tables, and what stops it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "backends/channel_bit_timing.h"
#include "config/error_boxes.h"
#include "config/registry_keys.h"
#include "field/doctor/doctor_checks.h"
#include "interfaces/board_interface.h"
#include "interfaces/hw_registry_interface.h"

namespace {

std::string HexByte(std::uint8_t value)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%02X", static_cast<unsigned>(value));
    return text.data();
}

// "10, 20, 50, 100, 125, 250, 500 and 1000": the board table's rates and the
// rate that every other one runs at.
std::string BoardRateList()
{
    std::array<std::uint32_t, kBoardBitTiming.size() + 1> rates{};
    for (std::size_t i = 0; i < kBoardBitTiming.size(); ++i) {
        rates[i] = kBoardBitTiming[i].bitRate;
    }
    rates.back() = kBoardOtherRateRunsAt;
    std::sort(rates.begin(), rates.end());
    std::string list;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        list += (i == 0 ? "" : (i + 1 == rates.size() ? " and " : ", ")) + std::to_string(rates[i]);
    }
    return list;
}

std::string DriverKeyPath() { return std::string("HKEY_LOCAL_MACHINE\\") + kDriverKey; }

// The board library is not found or cannot be loaded: what stops the board
// path, with the fix that fits how "VCIDLL" stands.
Finding MissingBoardLibraryBlock(const DoctorContext& context)
{
    const DriverRegistry& registry = context.registry;
    const LibraryState& board = context.board;
    const bool named = registry.boardLibraryName != kDefaultBoardLibraryName;
    const std::string what = std::string("the board library ") + Printable(registry.boardLibraryName) +
                             (named ? " that \"VCIDLL\" names" : "") +
                             (board.search.found.empty() ? " is not found" : " cannot be loaded");
    Finding block{Severity::error, board.search.found.empty() ? Printable(registry.boardLibraryName)
                                                              : board.search.found,
                  what, "", {}};
    const LibrarySearch fallback = SearchLibrary(kDefaultBoardLibraryName, context.options.dllDir,
                                                 context.options.hostDir);
    // A wrong type or size of "VCIDLL" has its own fix with the value to store.
    bool valueJudged = false;
    for (const Finding& earlier : context.report.findings) {
        valueJudged = valueJudged || (earlier.value.root != nullptr && earlier.value.name == kBoardLibraryValue);
    }
    if (valueJudged) {
        block.severity = Severity::note; // the value's own finding is the error
        block.found += " (the finding on \"VCIDLL\" says why)";
        block.fix = "mend \"VCIDLL\" as its finding says";
    } else if (named && !fallback.found.empty()) {
        block.fix = "delete \"VCIDLL\" in " + DriverKeyPath() + " so that the driver loads " + fallback.found +
                    ", or make it name the board library";
        block.value = RemoveValueFix(HKEY_LOCAL_MACHINE, kDriverKey, kBoardLibraryValue);
    } else {
        block.fix = std::string("install the vendor's ") + FileNameOf(registry.boardLibraryName) +
                    (board.search.found.empty() ? " where the driver finds it (see the search list)" : "") +
                    ", or make \"VCIDLL\" in " + DriverKeyPath() + " name the board library";
    }
    return block;
}

// Each entry point that CANOpen needs and the loadable board library lacks.
void AddMissingBoardEntries(const LibraryState& board, bool registryMode, Findings& blocks)
{
    for (std::size_t i = 0; i < kBoardEntryNames.size(); ++i) {
        const char* name = kBoardEntryNames[i];
        if (IsOpenBoardEntry(static_cast<BoardEntry>(i), registryMode) &&
            std::find(board.missing.begin(), board.missing.end(), name) != board.missing.end()) {
            blocks.push_back({Severity::error, board.search.found,
                              std::string("the board library lacks ") + name + ": CANOpen returns 0",
                              "install the vendor's complete " + FileNameOf(board.name), {}});
        }
    }
}

// Board type 100 in the profile: the profile error box. It stops the board
// path when the profile is the source; with the hardware registry, only when
// its library refuses, so then it is a warning of its own.
void AddRejectedBoardType(const DriverRegistry& registry, bool registryMode, Findings& findings, Findings& blocks)
{
    if (registry.boardType != kRejectedBoardType) {
        return;
    }
    const std::string subject = "HKEY_CURRENT_USER\\" + registry.profileKey + " \"" + kBoardTypeValue + "\"";
    Finding block{registryMode ? Severity::warning : Severity::error, subject,
                  "board type 100 in profile " + Printable(registry.profile) +
                      ": the driver shows the profile error box and CANOpen returns 0" +
                      (registryMode ? " whenever the hardware-registry library refuses its version" : ""),
                  "set \"Boardtype\" to the type of the board (any but 100; 1 is the driver's default)",
                  NumberValueFix(HKEY_CURRENT_USER, registry.profileKey, kBoardTypeValue, kDefaultBoardType)};
    (registryMode ? findings : blocks).push_back(block);
}

// Which path CANOpen takes: the channel path first when its library loads
// complete, none when it loads incomplete, else the board path.
void PredictPath(DoctorContext& context, bool boardBlocked, Findings& findings)
{
    const LibraryState& channel = context.channel;
    DoctorPrediction& prediction = context.report.prediction;
    const std::uint32_t rate = prediction.rate;
    if (channel.loadable && channel.missingNeeded.empty()) {
        prediction.path = PredictedPath::ChannelFirst;
        prediction.channelLibrary = channel.search.found;
        context.Line("  the channel path first: %s loads; a channel device is only known by opening",
                     channel.search.found.c_str());
        if (LookupChannelBitTiming(rate) == nullptr) {
            findings.push_back({Severity::warning, std::to_string(rate) + " kbit/s",
                                "the channel path knows no " + std::to_string(rate) +
                                    " kbit/s: with a channel device present CANOpen returns 0",
                                "use one of the channel path's rates", {}});
        }
        context.Line("  without a device it goes on to the board path:");
    } else if (channel.loadable) {
        prediction.path = PredictedPath::ChannelFails;
        prediction.channelLibrary = channel.search.found;
        findings.push_back({Severity::error, channel.search.found,
                            "it lacks " + JoinList(channel.missingNeeded, ", ") +
                                ": CANOpen returns 0 and the board path is not tried",
                            "install the vendor's complete " + channel.name, {}});
    } else {
        prediction.path = boardBlocked ? PredictedPath::BoardBlocked : PredictedPath::Board;
        context.Line("  the board path: %s", channel.search.found.empty() ? "the channel library is not found"
                                                                         : "the channel library cannot be loaded");
    }
}

// The hardware-registry library lacks an entry point: what binding does then.
Finding HwRegistryBindingFinding(const DoctorContext& context, bool boardCertain)
{
    const DriverRegistry& registry = context.registry;
    const LibraryState& hwRegistry = context.hwRegistry;
    std::array<char, 64> box{};
    std::snprintf(box.data(), box.size(), kBindingErrorFormat, static_cast<int>(hwRegistry.bindingCode));
    std::string what = std::string("it lacks an entry point: binding gives code ") +
                       std::to_string(hwRegistry.bindingCode);
    if (registry.monitor != 0) {
        what += "; with CANMonitor set, every CANOpen after the first shows the box \"" + std::string(box.data()) +
                "\" (caption " + kBindingErrorCaption + ") and returns 0";
    } else {
        what += "; with CANMonitor clear the board is prepared with board type 1 and hardware entry 0";
    }
    return {registry.monitor != 0 && boardCertain ? Severity::error : Severity::warning, hwRegistry.search.found,
            what, "install the vendor's complete " + std::string(kHwRegistryLibraryName), {}};
}

// Where the board's configuration comes from.
void DescribeConfiguration(DoctorContext& context, bool registryMode, bool boardCertain, Findings& findings)
{
    const DriverRegistry& registry = context.registry;
    if (!registryMode) {
        context.Line("  configuration: the tool suite's profile %s: board type %u, location 0x%X, IRQ %u",
                     Printable(registry.profile).c_str(), static_cast<unsigned>(registry.boardType),
                     static_cast<unsigned>(registry.location), static_cast<unsigned>(registry.irq));
        return;
    }
    context.Line("  configuration: from the hardware registry when %s accepts version %s (known only by opening)",
                 kHwRegistryLibraryName, kHwRegistryLibraryVersion);
    if (context.hwRegistry.bindingCode < 0) {
        findings.push_back(HwRegistryBindingFinding(context, boardCertain));
    } else if (!registry.gate) {
        context.Line("  no HKEY_LOCAL_MACHINE\\%s: board type 1 and hardware entry 0", kHardwareRegistryKey);
    } else {
        context.Line("  board type and entry: from the default hardware entry");
    }
}

// The board's timing for the rate asked for, or the board's rates.
void DescribeBoardTiming(DoctorContext& context, bool boardCertain, Findings& findings)
{
    const DoctorPrediction& prediction = context.report.prediction;
    const std::uint32_t rate = prediction.rate;
    if (!context.options.haveRate) {
        context.Line("  board rates: %s kbit/s; every other rate runs at the %u kbit/s timing", BoardRateList().c_str(),
                     static_cast<unsigned>(kBoardOtherRateRunsAt));
        return;
    }
    context.Line("  board timing for %u kbit/s: bt0 %s, bt1 %s", static_cast<unsigned>(rate),
                 HexByte(prediction.timing.bt0).c_str(), HexByte(prediction.timing.bt1).c_str());
    if (prediction.runsAt != rate) {
        findings.push_back({boardCertain ? Severity::error : Severity::warning, std::to_string(rate) + " kbit/s",
                            "the board path has no timing for " + std::to_string(rate) +
                                " kbit/s: its controller runs at the " + std::to_string(prediction.runsAt) +
                                " kbit/s timing" + (boardCertain ? "" : " when no channel device is found"),
                            "on the board path use one of " + BoardRateList() +
                                " kbit/s; other rates need the channel interface (vcinpl.dll)",
                            {}});
    }
}

// What stops the board path, as errors when the board path is certain to be
// taken, else as notes that say when it would be.
void AddBoardBlocks(Findings blocks, PredictedPath path, bool boardCertain, Findings& findings)
{
    for (Finding& block : blocks) {
        if (!boardCertain) {
            block.severity = Severity::note;
            block.found += path == PredictedPath::ChannelFirst
                               ? " (the board path is taken only when no channel device is found)"
                               : " (the board path is not tried)";
        }
        findings.push_back(block);
    }
}

} // namespace

Findings CheckPrediction(DoctorContext& context)
{
    Findings findings;
    const bool registryMode = context.HwRegistryTried();
    DoctorPrediction& prediction = context.report.prediction;
    prediction.boardFromProfile = !registryMode;
    prediction.boardType = context.registry.boardType;
    prediction.boardLibrary = context.board.search.found;
    prediction.rate = context.options.haveRate ? context.options.rate : 125;
    prediction.timing = LookupBoardBitTiming(prediction.rate);
    prediction.runsAt = BoardRateRunning(prediction.rate);

    Findings boardBlocks;
    if (!context.board.loadable) {
        boardBlocks.push_back(MissingBoardLibraryBlock(context));
        // The library's own error names the cause: this one says what it stops.
        for (const Finding& finding : context.board.image.findings) {
            if (finding.severity == Severity::error && !context.board.search.found.empty()) {
                boardBlocks.back().severity = Severity::note;
                boardBlocks.back().found += " (the error above is why)";
                break;
            }
        }
    } else {
        AddMissingBoardEntries(context.board, registryMode, boardBlocks);
    }
    AddRejectedBoardType(context.registry, registryMode, findings, boardBlocks);

    context.Section("prediction for the next CANOpen");
    context.Line(context.options.hostDir.empty()
                     ? "  (libraries searched for as the driver's own load in this program would; give the host "
                       "server's folder with --host-dir to search as it does)"
                     : "  (libraries searched for as the host server in %s would)",
                 context.options.hostDir.c_str());
    PredictPath(context, !boardBlocks.empty(), findings);
    const bool boardCertain = prediction.path == PredictedPath::Board || prediction.path == PredictedPath::BoardBlocked;
    DescribeConfiguration(context, registryMode, boardCertain, findings);
    context.Line("  board library: %s",
                 context.board.search.found.empty() ? "not found" : context.board.search.found.c_str());
    DescribeBoardTiming(context, boardCertain, findings);
    AddBoardBlocks(std::move(boardBlocks), prediction.path, boardCertain, findings);
    return findings;
}
