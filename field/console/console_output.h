// The console's standard output, written once per command. This runtime's
// printf writes every call at once, and its text mode writes in slices of a
// few kilobytes; so the console formats its pieces itself into the buffer of
// a binary standard output, puts the Windows line ends in, and the session
// flushes after each command, before it waits for input and at its end.
#pragma once

// Standard output from now on: binary, with a buffer that holds the largest
// output of one command. Until it is called (the tests that run a session in
// their own process), pieces go to standard output as they are.
void StartConsoleOutput();

// A formatted piece of the console's output; "\n" ends a line.
__attribute__((format(gnu_printf, 1, 2))) void ConsolePrint(const char* format, ...);

// Writes what is buffered (one write).
void FlushConsoleOutput();
