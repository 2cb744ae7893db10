// The commands of the host console and their strict parsing. A command is a
// command name followed by its arguments; in a list of words a new command
// begins at every command name, so several commands can share one line.
//
// Identifiers, data bytes, object index and sub-index are hexadecimal (the
// prefix 0x is allowed); bit rates, times and node-ids are decimal (write
// 0x... for hexadecimal). The value of an SDO download is a list of pieces,
// each a data byte, hex:PAIRS (many bytes in one word), text:WORD or a
// quoted "text" (a word that begins with a double quote runs to the closing
// one, blanks included; \" and \\ stand for a quote and a backslash).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "toolkit/can_frame.h"
#include "toolkit/line_buffer.h"

// The largest value the console reads or writes by SDO: a DOMAIN of the
// simulated node holds up to 4096 bytes, a VISIBLE_STRING up to 255.
inline constexpr std::uint32_t kMaxSdoValue = 4096;

enum class CommandKind { Open, Send, Receive, Mask, Close, Wait, SdoUpload, SdoDownload, Nmt };

struct ConsoleCommand {
    CommandKind kind = CommandKind::Close;
    std::uint32_t rate = 0;      // open: kbit/s
    CanFrame frame{};            // send: the frame; nmt: the command frame
    std::uint32_t id = 0;        // receive, mask
    std::uint32_t timeoutMs = 0; // receive
    std::uint32_t waitMs = 0;    // wait
    std::uint8_t node = 0;       // sdo-upload, sdo-download, nmt (0: all nodes)
    std::uint16_t index = 0;     // sdo-upload, sdo-download
    std::uint8_t subIndex = 0;   // sdo-upload, sdo-download
    std::uint32_t valueSize = 0; // sdo-download: the bytes of value in use
    std::array<std::uint8_t, kMaxSdoValue> value{}; // sdo-download
};

inline constexpr std::uint32_t kMaxWaitMs = 3600000;

bool IsCommandName(std::string_view word);

// words[0] is the command name. On failure error holds a message that begins
// with the command name, such as "send: identifier '12G' is not a hexadecimal number".
bool ParseCommand(std::span<const std::string_view> words, ConsoleCommand& command, LineBuffer& error);

// Splits text into words at blanks and tabs (a carriage return counts as a
// blank). A word that begins with '#' starts a comment that runs to the end.
// A word that begins with '"' keeps its blanks up to the closing quote (one
// without a closing quote runs to the end of the text); the quotes stay in
// the word, for the command to read.
// Returns the number of words; overflow is set when there were more than fit.
std::size_t SplitWords(std::string_view text, std::span<std::string_view> words, bool& overflow);

// Calls visit(words of one command) for each command in the list; stops and
// returns false as soon as visit does.
template <typename Visit>
bool VisitCommands(std::span<const std::string_view> words, Visit&& visit)
{
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = start + 1;
        while (end < words.size() && !IsCommandName(words[end])) {
            ++end;
        }
        if (!visit(words.subspan(start, end - start))) {
            return false;
        }
        start = end;
    }
    return true;
}

// The command list with examples, for --help.
extern const char kCommandHelp[];
