// A process named by its id and its creation time, as the bus names the
// owners of its ports and the holder of its lock: a process id that the system
// has given to a later process does not name the one that ended.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace simhub {

// The creation time of the process (a FILETIME as one number), 0 when unknown.
uint64_t ProcessCreated(HANDLE process);

// Does the process with this id run, created at `created`? Only the bits of
// `createdMask` are compared (the lock word keeps the low half). A process
// that is there but not ours to look at, or whose creation time cannot be
// read, counts as running: nothing of a live process is taken from it.
bool ProcessRuns(uint32_t pid, uint64_t created, uint64_t createdMask);

} // namespace simhub
