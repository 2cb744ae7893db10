// kovrane-host doctor: the command line of the doctor, from the word "doctor"
// on, and its exit status.
#pragma once

// argv[0] is the word "doctor". dllPath and dllDir are the console's own
// --dll and --dll-dir given before it (null when not given). Returns the exit
// status: 0 no error found, 1 at least one error, 2 a usage error, 3 the
// driver library cannot be named.
int RunDoctorCommand(int argc, char** argv, const char* dllPath, const char* dllDir);
