// RunProgram and BackgroundProgram on the tool kit's launcher, and the command
// lines they take.
#include "harness/child_process.h"

std::string CommandLine(const std::string& program, const std::string& arguments)
{
    std::string line;
    line.append(1, '"').append(program).append(1, '"');
    if (!arguments.empty()) {
        line.append(1, ' ').append(arguments);
    }
    return line;
}

ProgramResult RunProgram(const std::string& commandLine, const std::string& input, DWORD timeoutMs)
{
    ProgramResult result;
    BackgroundProgram program;
    if (!program.Start(commandLine)) {
        return result;
    }
    result.started = true;
    if (!input.empty()) {
        program.Write(input);
    }
    program.CloseInput();
    result.timedOut = !program.Finish(timeoutMs, result.exitCode);
    result.output = program.Output();
    return result;
}
