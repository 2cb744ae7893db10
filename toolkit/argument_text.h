// The arguments as they were typed. Windows hands a program its arguments in
// the ANSI code page, and a character that the code page lacks arrives as a
// look-alike: a full-width digit '１' as '1', so "１" would be taken as port 1.
// An argument that holds such a character is refused instead.
#pragma once

// True when every argument of the process's command line reaches it as typed;
// otherwise tells the first one that does not on standard error.
bool ArgumentsArriveAsTyped();
