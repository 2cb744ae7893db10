// Parsing the node's control commands, one line each.
#include "sim/node/control_command.h"

#include "toolkit/number_text.h"
#include "canopen/connection_set.h"

namespace {

struct Words {
    std::string_view rest;

    // The next word, or an empty view at the end.
    std::string_view Next()
    {
        Skip();
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') {
            ++end;
        }
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        return word;
    }
    // What is left of the line, without the blanks around it.
    std::string_view Remainder()
    {
        Skip();
        std::string_view text = rest;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        rest = {};
        return text;
    }
    void Skip()
    {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r')) {
            rest.remove_prefix(1);
        }
    }
};

bool TakeNumber(Words& words, const char* verb, const char* what, NumberBase base, std::uint32_t min,
                std::uint32_t max, std::uint32_t& value, LineBuffer& error)
{
    const std::string_view word = words.Next();
    if (word.empty()) {
        error.Format("%s: %s is missing", verb, what);
        return false;
    }
    const NumberParse parsed = ParseNumber(word, base, max, value);
    if (parsed == NumberParse::NotANumber) {
        error.Format("%s: %s '%.*s' is not a %s", verb, what, static_cast<int>(word.size()), word.data(),
                     NumberBaseName(base));
        return false;
    }
    if (parsed != NumberParse::Ok || value < min) {
        error.Format(parsed == NumberParse::TooManyDigits ? "%s: %s '%.*s' has too many digits (%u to %u)"
                                                          : "%s: %s '%.*s' is out of range (%u to %u)",
                     verb, what, static_cast<int>(word.size()), word.data(), static_cast<unsigned>(min),
                     static_cast<unsigned>(max));
        return false;
    }
    return true;
}

bool NothingMore(Words& words, const char* verb, LineBuffer& error)
{
    const std::string_view extra = words.Next();
    if (!extra.empty()) {
        error.Format("%s: unexpected '%.*s'", verb, static_cast<int>(extra.size()), extra.data());
        return false;
    }
    return true;
}

bool ParseSet(Words& words, ControlCommand& command, LineBuffer& error)
{
    std::uint32_t index = 0;
    std::uint32_t sub = 0;
    if (!TakeNumber(words, "set", "INDEX", NumberBase::Hexadecimal, 0, 0xFFFF, index, error) ||
        !TakeNumber(words, "set", "SUB", NumberBase::Hexadecimal, 0, 0xFF, sub, error)) {
        return false;
    }
    command.index = static_cast<std::uint16_t>(index);
    command.subIndex = static_cast<std::uint8_t>(sub);
    command.value = words.Remainder();
    if (command.value.empty()) {
        error.Format("set: VALUE is missing");
        return false;
    }
    return true;
}

bool ParseEmcy(Words& words, ControlCommand& command, LineBuffer& error)
{
    std::uint32_t code = 0;
    if (!TakeNumber(words, "emcy", "CODE", NumberBase::Hexadecimal, 0, 0xFFFF, code, error)) {
        return false;
    }
    command.code = static_cast<std::uint16_t>(code);
    for (;;) {
        Words ahead = words;
        if (ahead.Next().empty()) {
            return true;
        }
        if (command.byteCount == kMaxEmcyBytes) {
            error.Format("emcy: at most %u bytes follow the code", static_cast<unsigned>(kMaxEmcyBytes));
            return false;
        }
        std::uint32_t byte = 0;
        if (!TakeNumber(words, "emcy", "BYTE", NumberBase::Hexadecimal, 0, 0xFF, byte, error)) {
            return false;
        }
        command.bytes[command.byteCount++] = static_cast<std::uint8_t>(byte);
    }
}


// The line without its comment: from a '#' at the start of a word on.
std::string_view WithoutComment(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

} // namespace

bool ParseControlCommand(std::string_view line, ControlCommand& command, LineBuffer& error)
{
    command = {};
    Words words{WithoutComment(line)};
    const std::string_view verb = words.Next();
    if (verb.empty() || verb.front() == '#') {
        return true;
    }
    if (verb == "set") {
        command.verb = ControlVerb::Set;
        return ParseSet(words, command, error);
    }
    if (verb == "emcy") {
        command.verb = ControlVerb::Emcy;
        return ParseEmcy(words, command, error);
    }
    if (verb == "clear-emcy") {
        command.verb = ControlVerb::ClearEmcy;
        Words ahead = words;
        if (!ahead.Next().empty()) {
            std::uint32_t code = 0;
            if (!TakeNumber(words, "clear-emcy", "CODE", NumberBase::Hexadecimal, 0, 0xFFFF, code, error)) {
                return false;
            }
            command.code = static_cast<std::uint16_t>(code);
            command.allCodes = false;
        }
        return NothingMore(words, "clear-emcy", error);
    }
    if (verb == "silent") {
        command.verb = ControlVerb::Silent;
        const std::string_view mode = words.Next();
        if (mode != "on" && mode != "off") {
            error.Format("silent: say on or off");
            return false;
        }
        command.on = mode == "on";
        return NothingMore(words, "silent", error);
    }
    if (verb == "status") {
        command.verb = ControlVerb::Status;
        return NothingMore(words, "status", error);
    }
    if (verb == "device") {
        command.verb = ControlVerb::Device;
        return TakeNumber(words, "device", "N", NumberBase::Decimal, kMinNodeId, kMaxNodeId, command.number, error) &&
               NothingMore(words, "device", error);
    }
    if (verb == "wait") {
        command.verb = ControlVerb::Wait;
        return TakeNumber(words, "wait", "MS", NumberBase::Decimal, 0, kMaxWaitMs, command.number, error) &&
               NothingMore(words, "wait", error);
    }
    if (verb == "quit" || verb == "exit") {
        command.verb = ControlVerb::Quit;
        return NothingMore(words, "quit", error);
    }
    error.Format("unknown command '%.*s' (set, emcy, clear-emcy, silent, status, device, wait, quit)",
                 static_cast<int>(verb.size()), verb.data());
    return false;
}

const char* ControlVerbName(ControlVerb verb)
{
    switch (verb) {
    case ControlVerb::Set:
        return "set";
    case ControlVerb::Emcy:
        return "emcy";
    case ControlVerb::ClearEmcy:
        return "clear-emcy";
    case ControlVerb::Silent:
        return "silent";
    case ControlVerb::Status:
        return "status";
    case ControlVerb::Device:
        return "device";
    case ControlVerb::Wait:
        return "wait";
    case ControlVerb::Quit:
        return "quit";
    case ControlVerb::None:
        break;
    }
    return "";
}
