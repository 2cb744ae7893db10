// The lock over the shared bus record: a word in the shared memory that a
// process takes with one atomic exchange, so that a send or a receive costs no
// round trip through the system. A holder that has ended (its process is gone)
// is detected by the waiters and the lock is taken over.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace simhub {

class BusLock {
public:
    // `word` lives in the shared bus record; `pid` is this process's id.
    static bool Acquire(uint32_t& word, uint32_t pid, DWORD timeoutMs);
    static void Release(uint32_t& word);
};

} // namespace simhub
