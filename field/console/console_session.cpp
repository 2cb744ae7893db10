// The console's session: each command run as export calls on the driver
// library, and its output.
#include "field/console/console_session.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "field/console/console_output.h"
#include "field/console/sdo_client.h"
#include "toolkit/frame_text.h"
#include "canopen/sdo_abort.h"
#include "toolkit/tool_error.h"

namespace {

constexpr std::uint32_t kNoLength = 0xFFFFFFFF; // the driver writes the length only when it delivers a frame
constexpr std::size_t kBytesPerLine = 16;
// Values up to this size print whole: the bytes, and the number or the text
// they make. Longer ones print as text when they are text, else as bytes
// with the offset of each line.
constexpr std::size_t kShortValue = 4 * kBytesPerLine;

// The driver seen as a CAN line, for the SDO client.
class DriverLink final : public CanLink {
public:
    DriverLink(const DriverLibrary& driver, const SessionOptions& options) : driver_(driver), options_(options) {}

    bool Send(const CanFrame& frame) override
    {
        std::array<std::uint8_t, kMaxFrameData> data = frame.data;
        if (options_.verbose) {
            PrintFrame(frame, options_.interfaceName, "TX");
        }
        return driver_.send(frame.id, FrameDataLength(frame), data.data()) == 1;
    }

    bool Receive(std::uint32_t id, CanFrame& frame, std::uint32_t timeoutMs) override
    {
        std::uint32_t gotId = id;
        std::uint32_t length = kNoLength;
        std::array<std::uint8_t, kMaxFrameData> data{};
        const int result = driver_.receive(&gotId, &length, data.data(), timeoutMs);
        // A length left untouched means that no frame came, whatever the result says.
        if (result != 1 || length == kNoLength) {
            return false;
        }
        frame.id = gotId;
        frame.dlc = static_cast<std::uint8_t>(length > kMaxDlc ? kMaxDlc : length);
        frame.data = data;
        if (options_.verbose) {
            PrintFrame(frame, options_.interfaceName, "RX");
        }
        return true;
    }

private:
    const DriverLibrary& driver_;
    const SessionOptions& options_;
};

bool IsPrintable(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return !bytes.empty();
}

void PrintText(std::span<const std::uint8_t> value)
{
    ConsolePrint("  text: \"%.*s\"\n", static_cast<int>(value.size()), reinterpret_cast<const char*>(value.data()));
}

void PrintShortValue(std::span<const std::uint8_t> value)
{
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (i % kBytesPerLine == 0) {
            ConsolePrint(i == 0 ? "  data:" : "\n       ");
        }
        ConsolePrint(" %02X", static_cast<unsigned>(value[i]));
    }
    if (!value.empty()) {
        ConsolePrint("\n");
    }
    if (value.size() == 1 || value.size() == 2 || value.size() == 4) {
        std::uint32_t number = 0;
        for (std::size_t i = value.size(); i > 0; --i) {
            number = number << 8 | value[i - 1];
        }
        ConsolePrint("  value: 0x%0*X (%u)\n", static_cast<int>(value.size() * 2), static_cast<unsigned>(number),
                    static_cast<unsigned>(number));
    }
    if (IsPrintable(value)) {
        PrintText(value);
    }
}

void PrintLongValue(std::span<const std::uint8_t> value)
{
    if (IsPrintable(value)) {
        PrintText(value);
        return;
    }
    for (std::size_t line = 0; line < value.size(); line += kBytesPerLine) {
        ConsolePrint(line == 0 ? "  data: %04X:" : "        %04X:", static_cast<unsigned>(line));
        for (const std::uint8_t byte : value.subspan(line, std::min(kBytesPerLine, value.size() - line))) {
            ConsolePrint(" %02X", static_cast<unsigned>(byte));
        }
        ConsolePrint("\n");
    }
}

void PrintValue(std::span<const std::uint8_t> value)
{
    if (value.size() <= kShortValue) {
        PrintShortValue(value);
    } else {
        PrintLongValue(value);
    }
}

// How an SDO transfer that did not end well is reported.
void ReportSdoFailure(const char* command, const ConsoleCommand& object, const SdoUploadResult& result)
{
    const unsigned node = object.node;
    const unsigned index = object.index;
    const unsigned sub = object.subIndex;
    switch (result.outcome) {
    case SdoOutcome::Done:
        break;
    case SdoOutcome::ServerAbort:
        ToolError("%s: node %u object %04X/%02X: the node aborted with %08X (%s)", command, node, index, sub,
                     static_cast<unsigned>(result.abortCode), SdoAbortText(result.abortCode));
        break;
    case SdoOutcome::ClientAbort:
        ToolError("%s: node %u object %04X/%02X: %s; aborted with %08X (%s)", command, node, index, sub,
                     result.detail, static_cast<unsigned>(result.abortCode), SdoAbortText(result.abortCode));
        break;
    case SdoOutcome::SendFailed:
        ToolError("%s: node %u object %04X/%02X: %s", command, node, index, sub, result.detail);
        break;
    }
}

// What the hub of the simulated bus said during the open in progress.
class BusRefusal {
public:
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.clear();
    }
    void Note(std::string_view text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.assign(text);
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

BusRefusal g_busRefusal;

constexpr std::string_view kHubPrefix = "simhub: ";

} // namespace

void NoteDebuggerLine(std::string_view line)
{
    if (line.starts_with(kHubPrefix)) {
        g_busRefusal.Note(line.substr(kHubPrefix.size()));
    }
}

void PrintFrame(const CanFrame& frame, const char* interfaceName, const char* direction)
{
    LineBuffer line;
    FormatFrameLine(line, frame, interfaceName, direction);
    ConsolePrint("%s\n", line.CStr());
}

ConsoleSession::ConsoleSession(const DriverLibrary& driver, const SessionOptions& options)
    : driver_(driver), options_(options)
{
}

bool ConsoleSession::Run(const ConsoleCommand& command)
{
    bool ok = false;
    switch (command.kind) {
    case CommandKind::Open:
        ok = Open(command);
        break;
    case CommandKind::Send:
    case CommandKind::Nmt:
        ok = Send(command);
        break;
    case CommandKind::Receive:
        ok = Receive(command);
        break;
    case CommandKind::Mask:
        ok = Mask(command);
        break;
    case CommandKind::Close:
        ok = Close();
        break;
    case CommandKind::Wait:
        Sleep(command.waitMs);
        ok = true;
        break;
    case CommandKind::SdoUpload:
        ok = SdoUploadObject(command);
        break;
    case CommandKind::SdoDownload:
        ok = SdoDownloadObject(command);
        break;
    }
    FlushConsoleOutput(); // the command's output in one write
    return ok;
}

void ConsoleSession::Finish()
{
    if (lineOpen_) {
        driver_.close();
        lineOpen_ = false;
        if (options_.verbose) {
            ConsolePrint("close: line closed at the end of the commands\n");
        }
    }
}

bool ConsoleSession::Open(const ConsoleCommand& command)
{
    g_busRefusal.Clear();
    const int result = driver_.open(command.rate);
    if (result != 1) {
        const std::string refusal = g_busRefusal.Text();
        const std::string why = refusal.empty() ? DescribeFailedOpen(options_.open) : refusal;
        ToolError("open: CANOpen(%u) returned %d: the line is not open: %s", static_cast<unsigned>(command.rate),
                     result, why.c_str());
        return false;
    }
    lineOpen_ = true;
    ConsolePrint("open: %s\n", DescribeOpenLine(options_.open, command.rate).c_str());
    return true;
}

bool ConsoleSession::LineIsOpen(const char* command) const
{
    if (!lineOpen_) {
        ToolError("%s: no line is open (open RATE first)", command);
    }
    return lineOpen_;
}

bool ConsoleSession::Send(const ConsoleCommand& command)
{
    if (!LineIsOpen(command.kind == CommandKind::Nmt ? "nmt" : "send")) {
        return false;
    }
    DriverLink link(driver_, options_);
    if (!link.Send(command.frame)) {
        ToolError("%s: CANSend did not take the frame", command.kind == CommandKind::Nmt ? "nmt" : "send");
        return false;
    }
    return true;
}

bool ConsoleSession::Receive(const ConsoleCommand& command)
{
    if (!LineIsOpen("receive")) {
        return false;
    }
    DriverLink link(driver_, options_);
    CanFrame frame{};
    if (!link.Receive(command.id, frame, command.timeoutMs)) {
        ToolError("receive: no frame with identifier %X within %u ms", static_cast<unsigned>(command.id),
                     static_cast<unsigned>(command.timeoutMs));
        return false;
    }
    if (!options_.verbose) {
        PrintFrame(frame, options_.interfaceName, nullptr);
    }
    return true;
}

bool ConsoleSession::Mask(const ConsoleCommand& command)
{
    if (!LineIsOpen("mask")) {
        return false;
    }
    const int result = driver_.setReceiveMask(command.id);
    if (result != 1) {
        ToolError("mask: CANSetReceiveMask(%X) returned %d", static_cast<unsigned>(command.id), result);
        return false;
    }
    ConsolePrint("mask: receiving identifier %X\n", static_cast<unsigned>(command.id));
    return true;
}

bool ConsoleSession::Close()
{
    const int result = driver_.close();
    lineOpen_ = false;
    if (result != 1) {
        ToolError("close: CANClose returned %d", result);
        return false;
    }
    ConsolePrint("close: line closed\n");
    return true;
}

bool ConsoleSession::SdoUploadObject(const ConsoleCommand& command)
{
    if (!LineIsOpen("sdo-upload")) {
        return false;
    }
    DriverLink link(driver_, options_);
    std::array<std::uint8_t, kMaxSdoValue> value{};
    const SdoUploadResult result =
        SdoUpload(link, command.node, command.index, command.subIndex, value, options_.sdoTimeoutMs);
    if (result.outcome != SdoOutcome::Done) {
        ReportSdoFailure("sdo-upload", command, result);
        return false;
    }
    ConsolePrint("sdo-upload: node %u object %04X/%02X: %u bytes (%s)\n", static_cast<unsigned>(command.node),
                static_cast<unsigned>(command.index), static_cast<unsigned>(command.subIndex),
                static_cast<unsigned>(result.size), result.expedited ? "expedited" : "segmented");
    PrintValue(std::span<const std::uint8_t>(value.data(), result.size));
    return true;
}

bool ConsoleSession::SdoDownloadObject(const ConsoleCommand& command)
{
    if (!LineIsOpen("sdo-download")) {
        return false;
    }
    DriverLink link(driver_, options_);
    const SdoUploadResult result =
        SdoDownload(link, command.node, command.index, command.subIndex,
                    std::span<const std::uint8_t>(command.value.data(), command.valueSize), options_.sdoTimeoutMs);
    if (result.outcome != SdoOutcome::Done) {
        ReportSdoFailure("sdo-download", command, result);
        return false;
    }
    ConsolePrint("sdo-download: node %u object %04X/%02X: %u bytes written (%s)\n",
                static_cast<unsigned>(command.node), static_cast<unsigned>(command.index),
                static_cast<unsigned>(command.subIndex), static_cast<unsigned>(result.size),
                result.expedited ? "expedited" : "segmented");
    return true;
}
