// The console's command sources: the command line and a script checked whole,
// standard input line by line.
#include "field/console/console_input.h"

#include <array>
#include <cstring>

#include "field/console/console_command.h"
#include "field/console/console_output.h"
#include "toolkit/tool_error.h"

namespace {

// Room for the largest SDO value written as dotted pairs (11.22.33...) and
// the command around it.
constexpr std::size_t kMaxLine = 3 * kMaxSdoValue + 256;
constexpr std::size_t kMaxWhere = 512 + 32; // a file name, a colon and a line number
constexpr std::size_t kMaxLineWords = kMaxLine / 2; // a word and its blank take two characters at least

enum class Pass { Check, Run };

struct Processing {
    Pass pass = Pass::Check;
    ConsoleSession* session = nullptr;
    bool keepGoing = false;
    int status = kExitOk;
};

void RaiseStatus(Processing& processing, int status)
{
    if (status == kExitUsage || processing.status == kExitOk) {
        processing.status = status;
    }
}

// Parses (and in the run pass, runs) the commands in one list of words.
// False when processing is to stop.
bool ProcessWords(std::span<const std::string_view> words, const char* where, Processing& processing)
{
    return VisitCommands(words, [&](std::span<const std::string_view> commandWords) {
        ConsoleCommand command;
        LineBuffer error;
        if (!ParseCommand(commandWords, command, error)) {
            ToolError("%s: %s", where, error.CStr());
            RaiseStatus(processing, kExitUsage);
            return processing.pass == Pass::Check || processing.keepGoing;
        }
        if (processing.pass == Pass::Check) {
            return true;
        }
        if (!processing.session->Run(command)) {
            RaiseStatus(processing, kExitCommandFailed);
            return processing.keepGoing;
        }
        return true;
    });
}

// Reads one line into line; false at the end of the file. An overlong line is
// consumed whole and reported through tooLong.
bool ReadLine(std::FILE* file, std::array<char, kMaxLine>& line, bool& tooLong)
{
    tooLong = false;
    if (std::fgets(line.data(), static_cast<int>(line.size()), file) == nullptr) {
        return false;
    }
    if (std::strchr(line.data(), '\n') == nullptr && !std::feof(file)) {
        tooLong = true;
        int c = 0;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

// One line of a script or of standard input.
bool ProcessLine(const char* name, unsigned lineNumber, std::array<char, kMaxLine>& line, bool tooLong,
                 Processing& processing)
{
    std::array<char, kMaxWhere> where{};
    std::snprintf(where.data(), where.size(), "%s:%u", name, lineNumber);
    if (tooLong) {
        ToolError("%s: the line is longer than %u characters", where.data(), static_cast<unsigned>(kMaxLine - 2));
        RaiseStatus(processing, kExitUsage);
        return processing.pass == Pass::Check || processing.keepGoing;
    }
    std::array<std::string_view, kMaxLineWords> words{};
    bool overflow = false;
    const std::size_t count = SplitWords(line.data(), words, overflow);
    return ProcessWords(std::span<const std::string_view>(words.data(), count), where.data(), processing);
}

int ProcessScript(std::FILE* file, const char* name, Processing& processing)
{
    std::array<char, kMaxLine> line{};
    unsigned lineNumber = 0;
    bool tooLong = false;
    bool goOn = true;
    while (goOn && ReadLine(file, line, tooLong)) {
        goOn = ProcessLine(name, ++lineNumber, line, tooLong, processing);
    }
    return processing.status;
}

// A line that holds only "quit" or "exit" ends the console.
bool IsQuitLine(const char* line)
{
    std::array<std::string_view, 2> words{};
    bool overflow = false;
    const std::size_t count = SplitWords(line, words, overflow);
    return count == 1 && (words[0] == "quit" || words[0] == "exit");
}

} // namespace

int CheckCommandWords(std::span<const std::string_view> words)
{
    Processing processing;
    ProcessWords(words, "command line", processing);
    return processing.status;
}

int CheckCommandScript(std::FILE* script, const char* name)
{
    Processing processing;
    return ProcessScript(script, name, processing);
}

int RunCommandWords(std::span<const std::string_view> words, ConsoleSession& session, bool keepGoing)
{
    Processing processing{Pass::Run, &session, keepGoing, kExitOk};
    ProcessWords(words, "command line", processing);
    return processing.status;
}

int RunCommandScript(std::FILE* script, const char* name, ConsoleSession& session, bool keepGoing)
{
    Processing processing{Pass::Run, &session, keepGoing, kExitOk};
    return ProcessScript(script, name, processing);
}

int RunCommandInput(std::FILE* input, bool interactive, ConsoleSession& session, bool keepGoing)
{
    Processing processing{Pass::Run, &session, keepGoing || interactive, kExitOk}; // someone typing: report, go on
    std::array<char, kMaxLine> line{};
    unsigned lineNumber = 0;
    bool tooLong = false;
    for (;;) {
        if (interactive) {
            ConsolePrint("kovrane> ");
            FlushConsoleOutput(); // before the wait for input
        }
        if (!ReadLine(input, line, tooLong) || IsQuitLine(line.data())) {
            return processing.status;
        }
        Processing check; // the whole line is checked before any of it runs
        ProcessLine("stdin", ++lineNumber, line, tooLong, check);
        if (check.status != kExitOk) {
            RaiseStatus(processing, check.status);
            if (!processing.keepGoing) {
                return processing.status;
            }
            continue;
        }
        if (!ProcessLine("stdin", lineNumber, line, false, processing)) {
            return processing.status;
        }
    }
}
