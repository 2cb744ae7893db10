// The lock over the shared bus record: a 32-bit word in the shared memory that
// a process takes with one atomic exchange and lets go with a plain store, so
// that a send or a receive costs no round trip through the system. The word
// names the holder by process id, and the holder notes its creation time
// beside it, as the ports name their owners: a holder whose process has ended
// (or whose id now belongs to another process) is found by the waiters and
// the lock is taken over. A holder that is alive but keeps the lock beyond a
// bound (a suspended process, a debugger) is reported and the wait given up,
// so no process spins on it without end.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "sim/hub/bus_memory.h"

namespace simhub {

// How long a holder may keep the lock before a waiter gives up on it.
constexpr DWORD kLockBoundMs = 2000;

enum class LockResult {
    held,     // taken
    timedOut, // the caller's time ran out first
    stuck,    // a live holder kept it longer than kLockBoundMs
};

class BusLock {
public:
    // `lock` lives in the shared bus record; pid and created name this
    // process. Waits at most timeoutMs (INFINITE: up to kLockBoundMs of one
    // holder keeping it). On `stuck`, stuckHolder is its process id.
    static LockResult Acquire(BusLockWord& lock, uint32_t pid, uint64_t created, DWORD timeoutMs,
                              uint32_t& stuckHolder);
    static void Release(BusLockWord& lock);
};

} // namespace simhub
