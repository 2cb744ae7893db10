// The console's commands: their syntax table, their strict parsing into
// ConsoleCommand, and the help text.
#include "field/console/console_command.h"

#include <array>

#include "toolkit/frame_text.h"
#include "field/doctor/driver_rates.h"
#include "toolkit/line_words.h"
#include "toolkit/number_text.h"
#include "canopen/connection_set.h"
#include "canopen/nmt.h"

namespace {

constexpr std::size_t kNoArgumentLimit = static_cast<std::size_t>(-1);

struct CommandSyntax {
    std::string_view name;
    CommandKind kind;
    std::size_t minArgs;
    std::size_t maxArgs;
    const char* usage;
};

constexpr std::array kCommands{
    CommandSyntax{"open", CommandKind::Open, 1, 1, "open RATE"},
    CommandSyntax{"send", CommandKind::Send, 1, 1 + kMaxFrameData, "send ID [BYTE...] or send ID#DATA"},
    CommandSyntax{"receive", CommandKind::Receive, 2, 2, "receive ID TIMEOUT"},
    CommandSyntax{"mask", CommandKind::Mask, 1, 1, "mask ID"},
    CommandSyntax{"close", CommandKind::Close, 0, 0, "close"},
    CommandSyntax{"wait", CommandKind::Wait, 1, 1, "wait MS"},
    CommandSyntax{"sdo-upload", CommandKind::SdoUpload, 3, 3, "sdo-upload NODE INDEX SUB"},
    // Any number of pieces: the size of the value they make is what counts.
    CommandSyntax{"sdo-download", CommandKind::SdoDownload, 4, kNoArgumentLimit,
                  "sdo-download NODE INDEX SUB DATA..."},
    CommandSyntax{"nmt", CommandKind::Nmt, 1, 2, "nmt start|stop|preop|reset-node|reset-comm [NODE]"},
};

struct NmtName {
    std::string_view name;
    NmtCommand command;
};

constexpr std::array kNmtNames{
    NmtName{"start", NmtCommand::Start},
    NmtName{"stop", NmtCommand::Stop},
    NmtName{"preop", NmtCommand::EnterPreOperational},
    NmtName{"reset-node", NmtCommand::ResetNode},
    NmtName{"reset-comm", NmtCommand::ResetCommunication},
};

const CommandSyntax* FindCommand(std::string_view name)
{
    for (const CommandSyntax& syntax : kCommands) {
        if (syntax.name == name) {
            return &syntax;
        }
    }
    return nullptr;
}

struct Argument {
    const char* what;
    NumberBase base;
    std::uint32_t min;
    std::uint32_t max;
};

constexpr Argument kRateArg{"bit rate", NumberBase::Decimal, 1, kHighestBitRate};
constexpr Argument kIdArg{"identifier", NumberBase::Hexadecimal, 0, kMaxExtendedId};
constexpr Argument kByteArg{"data byte", NumberBase::Hexadecimal, 0, 0xFF};
constexpr Argument kTimeoutArg{"timeout", NumberBase::Decimal, 0, 0xFFFFFFFF};
constexpr Argument kWaitArg{"time", NumberBase::Decimal, 0, kMaxWaitMs};
constexpr Argument kNodeArg{"node-id", NumberBase::Decimal, kMinNodeId, kMaxNodeId};
constexpr Argument kNmtNodeArg{"node-id", NumberBase::Decimal, 0, kMaxNodeId};
constexpr Argument kIndexArg{"index", NumberBase::Hexadecimal, 0, 0xFFFF};
constexpr Argument kSubIndexArg{"sub-index", NumberBase::Hexadecimal, 0, 0xFF};

void FormatLimit(LineBuffer& error, NumberBase base, std::uint32_t value)
{
    if (base == NumberBase::Hexadecimal) {
        error.Format("%X", static_cast<unsigned>(value));
    } else {
        error.Format("%u", static_cast<unsigned>(value));
    }
}

bool ParseArgument(const CommandSyntax& syntax, const Argument& argument, std::string_view word, std::uint32_t& value,
                   LineBuffer& error)
{
    std::uint32_t parsed = 0;
    const NumberParse result = ParseNumber(word, argument.base, argument.max, parsed);
    if (result == NumberParse::NotANumber) {
        error.Format("%.*s: %s '%.*s' is not a %s", static_cast<int>(syntax.name.size()), syntax.name.data(),
                     argument.what, static_cast<int>(word.size()), word.data(), NumberBaseName(argument.base));
        return false;
    }
    if (result != NumberParse::Ok || parsed < argument.min) {
        error.Format(result == NumberParse::TooManyDigits ? "%.*s: %s %.*s has too many digits (" :
                                                            "%.*s: %s %.*s is out of range (",
                     static_cast<int>(syntax.name.size()), syntax.name.data(), argument.what,
                     static_cast<int>(word.size()), word.data());
        FormatLimit(error, argument.base, argument.min);
        error.Append(" to ");
        FormatLimit(error, argument.base, argument.max);
        error.Append(")");
        return false;
    }
    value = parsed;
    return true;
}

bool ParseNmt(const CommandSyntax& syntax, std::span<const std::string_view> args, ConsoleCommand& command,
              LineBuffer& error)
{
    const NmtName* found = nullptr;
    for (const NmtName& entry : kNmtNames) {
        if (entry.name == args[0]) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        error.Format("nmt: unknown NMT command '%.*s' (start, stop, preop, reset-node or reset-comm)",
                     static_cast<int>(args[0].size()), args[0].data());
        return false;
    }
    std::uint32_t node = 0;
    if (args.size() > 1 && !ParseArgument(syntax, kNmtNodeArg, args[1], node, error)) {
        return false;
    }
    command.node = static_cast<std::uint8_t>(node);
    command.frame.id = kNmtId;
    command.frame.dlc = 2;
    command.frame.data[0] = static_cast<std::uint8_t>(found->command);
    command.frame.data[1] = command.node;
    return true;
}

enum class HexPairs { Ok, NotPairs, TooMany };

// Pairs of hexadecimal digits, optionally separated by dots ("11.22.33"),
// appended to out from count on.
HexPairs ParseHexPairs(std::string_view text, std::span<std::uint8_t> out, std::size_t& count)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '.') {
            ++pos;
            continue;
        }
        std::uint32_t value = 0;
        if (pos + 2 > text.size() ||
            ParseNumber(text.substr(pos, 2), NumberBase::Hexadecimal, 0xFF, value) != NumberParse::Ok) {
            return HexPairs::NotPairs;
        }
        if (count == out.size()) {
            return HexPairs::TooMany;
        }
        out[count++] = static_cast<std::uint8_t>(value);
        pos += 2;
    }
    return HexPairs::Ok;
}

// The cansend form ID#DATA (toolkit/frame_text.h), with the console's own
// messages.
bool ParseCansendFrame(const CommandSyntax& syntax, std::string_view word, CanFrame& frame, LineBuffer& error)
{
    const FrameTextFault fault = ParseFrameText(word, FrameIdForm::Typed, frame);
    const FrameTextParts parts = SplitFrameText(word);
    switch (fault) {
    case FrameTextFault::None:
        if (frame.dlc <= kMaxFrameData) {
            return true;
        }
        error.Format("send: the console sends no length code above %u ('%.*s')",
                     static_cast<unsigned>(kMaxFrameData), static_cast<int>(word.size()), word.data());
        return false;
    case FrameTextFault::IdNotHex:
    case FrameTextFault::IdOutOfRange:
    case FrameTextFault::IdTooLong:
    case FrameTextFault::IdWidth: {
        std::uint32_t id = 0;
        if (!ParseArgument(syntax, kIdArg, parts.id, id, error)) {
            return false;
        }
        break;
    }
    case FrameTextFault::DataNotPairs:
        error.Format("send: data '%.*s' is not pairs of hexadecimal digits (as in 123#11223344)",
                     static_cast<int>(parts.data.size()), parts.data.data());
        return false;
    case FrameTextFault::TooManyBytes:
        error.Format("send: at most %u data bytes in '%.*s'", static_cast<unsigned>(kMaxFrameData),
                     static_cast<int>(word.size()), word.data());
        return false;
    default:
        break;
    }
    error.Format("send: %s in '%.*s'", FrameTextFaultText(fault), static_cast<int>(word.size()), word.data());
    return false;
}

constexpr std::string_view kHexPrefix = "hex:";
constexpr std::string_view kTextPrefix = "text:";

// The bytes of a quoted word: what lies between its quotes, where a
// backslash before a quote or a backslash stands for that character (any
// other backslash is itself). The word must end with its closing quote.
bool ParseQuotedText(std::string_view word, std::span<std::uint8_t> out, std::size_t& count, LineBuffer& error)
{
    const auto show = static_cast<int>(word.size());
    for (std::size_t pos = 1; pos < word.size(); ++pos) {
        char c = word[pos];
        if (c == '"') {
            if (pos + 1 != word.size()) {
                error.Format("sdo-download: text %.*s goes on after its closing quote", show, word.data());
                return false;
            }
            return true;
        }
        if (c == '\\' && pos + 1 < word.size() && (word[pos + 1] == '"' || word[pos + 1] == '\\')) {
            c = word[++pos];
        }
        if (count == out.size()) {
            error.Format("sdo-download: the value is longer than %u bytes", static_cast<unsigned>(out.size()));
            return false;
        }
        out[count++] = static_cast<std::uint8_t>(c);
    }
    error.Format("sdo-download: text %.*s has no closing quote", show, word.data());
    return false;
}

// The value of an SDO download from its pieces, in their order.
bool ParseDownloadValue(const CommandSyntax& syntax, std::span<const std::string_view> pieces,
                        ConsoleCommand& command, LineBuffer& error)
{
    const std::span<std::uint8_t> out(command.value);
    std::size_t count = 0;
    const auto tooLong = [&] {
        error.Format("sdo-download: the value is longer than %u bytes", static_cast<unsigned>(out.size()));
        return false;
    };
    for (const std::string_view piece : pieces) {
        if (piece.starts_with('"')) {
            if (!ParseQuotedText(piece, out, count, error)) {
                return false;
            }
        } else if (piece.starts_with(kTextPrefix)) {
            const std::string_view text = piece.substr(kTextPrefix.size());
            if (text.size() > out.size() - count) {
                return tooLong();
            }
            for (const char c : text) {
                out[count++] = static_cast<std::uint8_t>(c);
            }
        } else if (piece.starts_with(kHexPrefix)) {
            const std::string_view pairs = piece.substr(kHexPrefix.size());
            const HexPairs result = ParseHexPairs(pairs, out, count);
            if (result == HexPairs::TooMany) {
                return tooLong();
            }
            if (result == HexPairs::NotPairs) {
                error.Format("sdo-download: data '%.*s' is not pairs of hexadecimal digits (as in hex:48656C6C6F)",
                             static_cast<int>(pairs.size()), pairs.data());
                return false;
            }
        } else {
            std::uint32_t value = 0;
            if (!ParseArgument(syntax, kByteArg, piece, value, error)) {
                if (ParseNumber(piece, NumberBase::Hexadecimal, 0xFF, value) == NumberParse::NotANumber) {
                    error.Append(" (text: \"TEXT\" or text:WORD; many bytes: hex:PAIRS)");
                }
                return false;
            }
            if (count == out.size()) {
                return tooLong();
            }
            out[count++] = static_cast<std::uint8_t>(value);
        }
    }
    command.valueSize = static_cast<std::uint32_t>(count);
    return true;
}

bool ParseObjectAddress(const CommandSyntax& syntax, std::span<const std::string_view> args, ConsoleCommand& command,
                        LineBuffer& error)
{
    std::uint32_t value = 0;
    if (!ParseArgument(syntax, kNodeArg, args[0], value, error)) {
        return false;
    }
    command.node = static_cast<std::uint8_t>(value);
    if (!ParseArgument(syntax, kIndexArg, args[1], value, error)) {
        return false;
    }
    command.index = static_cast<std::uint16_t>(value);
    if (!ParseArgument(syntax, kSubIndexArg, args[2], value, error)) {
        return false;
    }
    command.subIndex = static_cast<std::uint8_t>(value);
    return true;
}

} // namespace

bool IsCommandName(std::string_view word) { return FindCommand(word) != nullptr; }

bool ParseCommand(std::span<const std::string_view> words, ConsoleCommand& command, LineBuffer& error)
{
    error.Clear();
    command = {};
    const CommandSyntax* syntax = words.empty() ? nullptr : FindCommand(words[0]);
    if (syntax == nullptr) {
        const std::string_view name = words.empty() ? std::string_view{} : words[0];
        error.Format("unknown command '%.*s' (see --help)", static_cast<int>(name.size()), name.data());
        return false;
    }
    const std::span<const std::string_view> args = words.subspan(1);
    if (args.size() < syntax->minArgs || args.size() > syntax->maxArgs) {
        if (syntax->kind == CommandKind::Send && args.size() > syntax->maxArgs) {
            error.Format("send: at most %u data bytes, got %u", static_cast<unsigned>(kMaxFrameData),
                         static_cast<unsigned>(args.size() - 1));
        } else if (args.size() > syntax->maxArgs) {
            // The word after a complete command is no argument of it: it is
            // where the next command should begin.
            const std::string_view word = args[syntax->maxArgs];
            error.Format("unknown command '%.*s' after '%.*s' (see --help)", static_cast<int>(word.size()),
                         word.data(), static_cast<int>(syntax->name.size()), syntax->name.data());
        } else {
            error.Format("%.*s: %s arguments (usage: %s)", static_cast<int>(syntax->name.size()), syntax->name.data(),
                         args.size() < syntax->minArgs ? "missing" : "too many", syntax->usage);
        }
        return false;
    }
    command.kind = syntax->kind;
    std::uint32_t value = 0;
    switch (syntax->kind) {
    case CommandKind::Open:
        return ParseArgument(*syntax, kRateArg, args[0], command.rate, error);
    case CommandKind::Send:
        if (args.size() == 1 && args[0].find('#') != std::string_view::npos) {
            return ParseCansendFrame(*syntax, args[0], command.frame, error);
        }
        if (!ParseArgument(*syntax, kIdArg, args[0], command.frame.id, error)) {
            return false;
        }
        command.frame.dlc = static_cast<std::uint8_t>(args.size() - 1);
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!ParseArgument(*syntax, kByteArg, args[i], value, error)) {
                return false;
            }
            command.frame.data[i - 1] = static_cast<std::uint8_t>(value);
        }
        return true;
    case CommandKind::Receive:
        return ParseArgument(*syntax, kIdArg, args[0], command.id, error) &&
               ParseArgument(*syntax, kTimeoutArg, args[1], command.timeoutMs, error);
    case CommandKind::Mask:
        return ParseArgument(*syntax, kIdArg, args[0], command.id, error);
    case CommandKind::Close:
        return true;
    case CommandKind::Wait:
        return ParseArgument(*syntax, kWaitArg, args[0], command.waitMs, error);
    case CommandKind::SdoUpload:
        return ParseObjectAddress(*syntax, args, command, error);
    case CommandKind::SdoDownload:
        return ParseObjectAddress(*syntax, args, command, error) &&
               ParseDownloadValue(*syntax, args.subspan(3), command, error);
    case CommandKind::Nmt:
        return ParseNmt(*syntax, args, command, error);
    }
    return false;
}

std::size_t SplitWords(std::string_view text, std::span<std::string_view> words, bool& overflow)
{
    overflow = false;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsBlank(text[pos])) {
            ++pos;
        }
        if (pos == text.size() || text[pos] == '#') {
            break;
        }
        const std::size_t start = pos;
        if (text[pos] == '"') {
            // Up to the closing quote, over blanks and escaped quotes.
            ++pos;
            while (pos < text.size() && text[pos] != '"') {
                pos += text[pos] == '\\' && pos + 1 < text.size() ? 2 : 1;
            }
            pos = pos < text.size() ? pos + 1 : text.size();
        }
        while (pos < text.size() && !IsBlank(text[pos])) {
            ++pos;
        }
        if (count == words.size()) {
            overflow = true;
            break;
        }
        words[count++] = text.substr(start, pos - start);
    }
    return count;
}

const char kCommandHelp[] =
    "Commands (several may follow each other on one line or command line):\n"
    "  open RATE                  CANOpen at RATE kbit/s (1 to 1000)\n"
    "  send ID [BYTE...]          CANSend one frame, 0 to 8 data bytes\n"
    "  send ID#DATA               the same in the form of cansend: send 123#1122AB\n"
    "  receive ID TIMEOUT         CANReceive: wait up to TIMEOUT ms for a frame with identifier ID\n"
    "  mask ID                    CANSetReceiveMask\n"
    "  close                      CANClose\n"
    "  wait MS                    pause for MS milliseconds (at most 3600000)\n"
    "  sdo-upload NODE INDEX SUB  read object INDEX, sub-index SUB of node NODE (1 to 127) by SDO\n"
    "  sdo-download NODE INDEX SUB DATA...\n"
    "                             write DATA into that object: expedited up to 4 bytes, segmented beyond\n"
    "                             (at most 4096). Each DATA is a BYTE (numbers least significant first),\n"
    "                             hex:PAIRS (hex:48656C6C6F), text:WORD or \"TEXT\" (blanks kept;\n"
    "                             \\\" and \\\\ inside stand for a quote and a backslash)\n"
    "  nmt COMMAND [NODE]         send an NMT command: start, stop, preop, reset-node or reset-comm;\n"
    "                             NODE 0 (the default) addresses all nodes\n"
    "ID, BYTE, INDEX and SUB are hexadecimal (0x allowed); RATE, TIMEOUT, MS and NODE are decimal.\n"
    "A '#' at the start of a word starts a comment. quit or exit ends the console.\n"
    "\n"
    "Examples:\n"
    "  kovrane-host open 125 send 123 11 22 33 receive 1A5 1000 close\n"
    "  kovrane-host --dll-dir ..\\sim open 125 sdo-upload 5 1008 0 close\n"
    "  kovrane-host open 125 sdo-download 5 2003 0 text:Hello 00 sdo-upload 5 2003 0 close\n"
    "  kovrane-host --trace open 500 nmt reset-comm 5 receive 705 1000 close\n"
    "  kovrane-host --script session.txt\n"
    "  kovrane-host doctor --open 125\n";
