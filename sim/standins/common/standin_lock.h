// The lock of one stand-in library's own state (handles, board, ports).
// Never held while a call waits for a frame.
#pragma once

#include <windows.h>

namespace standin {

class StandinLock {
public:
    void Init() { InitializeCriticalSection(&section_); }
    void Delete() { DeleteCriticalSection(&section_); }
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class Locked {
public:
    explicit Locked(StandinLock& lock) : lock_(lock) { lock_.Enter(); }
    ~Locked() { lock_.Leave(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    StandinLock& lock_;
};

} // namespace standin
