// How the simulation tools are told to stop: Ctrl-C, Ctrl-Break or closing
// the console window; a line "quit" on standard input, or the end of
// standard input. The tool's main loop polls StopRequested().
#pragma once

// Installs the console control handler and, when watchInput is set, a thread
// that reads standard input line by line.
void InstallStopRequest(bool watchInput);

void RequestStop(const char* reason);
bool StopRequested();
// Why the stop was requested ("" while it was not).
const char* StopReason();

// Called by the main loop once it has cleaned up, so that a console close
// waits for that before the process ends.
void StopCompleted();
