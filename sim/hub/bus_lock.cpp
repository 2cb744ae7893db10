// The bus record's lock word: taken by atomic exchange, its holder named, a
// dead holder's lock taken over.
#include "sim/hub/bus_lock.h"

#include <atomic>

#include "sim/hub/process_identity.h"

namespace simhub {
namespace {

constexpr int kSpinsBeforeYield = 64;
// After this long a waiter sleeps between looks instead of yielding; even a
// wait of 0 ms tries this long, so that a poll is not refused for a holder
// that lets go within microseconds.
constexpr DWORD kYieldMs = 2;
constexpr DWORD kOwnerCheckMs = 100; // how often a waiter asks whether the holder still runs

// Does the holder named by the lock word still run?
bool HolderRunning(uint64_t holder)
{
    return ProcessRuns(static_cast<uint32_t>(holder & 0xFFFFFFFFu), holder >> 32, 0xFFFFFFFFu);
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
