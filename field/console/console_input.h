// Where the console's commands come from: the words of the command line, a
// script file, or standard input. The command line and a script are checked
// whole before anything runs; standard input is checked and run a line at a
// time. A failed command stops the commands unless keepGoing is set, and the
// status says the worst that happened.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "field/console/console_session.h"

// Exit statuses of the console.
inline constexpr int kExitOk = 0;
inline constexpr int kExitCommandFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDriver = 3;

// Checks without running: kExitOk, or kExitUsage after every mistake was
// reported with where it is ("command line", "FILE:LINE").
int CheckCommandWords(std::span<const std::string_view> words);
int CheckCommandScript(std::FILE* script, const char* name);

// Runs checked commands.
int RunCommandWords(std::span<const std::string_view> words, ConsoleSession& session, bool keepGoing);
int RunCommandScript(std::FILE* script, const char* name, ConsoleSession& session, bool keepGoing);
// Reads lines up to the end of the input or a line "quit" or "exit"; each
// line is checked whole before it runs. An interactive input gets a prompt
// and always goes on after a failure.
int RunCommandInput(std::FILE* input, bool interactive, ConsoleSession& session, bool keepGoing);
