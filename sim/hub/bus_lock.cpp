#include "bus_lock.h"

#include <atomic>

namespace simhub {
namespace {

constexpr int kSpinsBeforeYield = 64;
// After this long a waiter sleeps between looks instead of yielding; even a
// wait of 0 ms tries this long, so that a poll is not refused for a holder
// that lets go within microseconds.
constexpr DWORD kYieldMs = 2;
constexpr DWORD kOwnerCheckMs = 100; // how often a waiter asks whether the holder still runs

uint64_t ProcessCreated(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Does the holder named by the lock word still run? A process with its id
// but another creation time is not the holder.
bool HolderRunning(uint64_t holder)
{
    const DWORD pid = static_cast<DWORD>(holder & 0xFFFFFFFFu);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    const uint64_t created = ProcessCreated(process);
    CloseHandle(process);
    const uint32_t stamp = static_cast<uint32_t>(holder >> 32);
    return running && (created == 0 || (static_cast<uint32_t>(created) | 1u) == stamp);
}

} // namespace

LockResult BusLock::Acquire(uint64_t& word, uint64_t self, DWORD timeoutMs, uint32_t& stuckHolder)
{
    std::atomic_ref<uint64_t> owner(word);
    uint64_t expected = 0;
    if (owner.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
        return LockResult::held;
    }
    const DWORD start = GetTickCount();
    DWORD lastCheck = start;
    uint64_t seenHolder = 0;
    DWORD seenSince = start;
    for (int spins = 0;; ++spins) {
        expected = 0;
        if (owner.load(std::memory_order_relaxed) == 0 &&
            owner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
            return LockResult::held;
        }
        if (spins < kSpinsBeforeYield) {
            YieldProcessor();
            continue;
        }
        const DWORD now = GetTickCount();
        if (now - start < kYieldMs) {
            SwitchToThread();
        } else {
            Sleep(1); // a holder that takes long costs its waiters no processor time
        }
        uint64_t holder = owner.load(std::memory_order_relaxed);
        if (holder != seenHolder) {
            seenHolder = holder; // another holder, or the same one again: its time starts now
            seenSince = now;
        }
        if (holder != 0 && now - lastCheck >= kOwnerCheckMs) {
            lastCheck = now;
            if (!HolderRunning(holder) && owner.compare_exchange_strong(holder, self, std::memory_order_acquire)) {
                return LockResult::held; // its process ended while it held the bus
            }
        }
        if (timeoutMs != INFINITE && now - start >= timeoutMs && now - start >= kYieldMs) {
            return LockResult::timedOut;
        }
        if (holder != 0 && now - seenSince >= kLockBoundMs) {
            stuckHolder = static_cast<uint32_t>(holder & 0xFFFFFFFFu);
            return LockResult::stuck;
        }
    }
}

void BusLock::Release(uint64_t& word)
{
    std::atomic_ref<uint64_t>(word).store(0, std::memory_order_release);
}

} // namespace simhub
