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

// Does the holder named by the lock word still run? Its creation time is read
// after the word: a holder that has just taken the word may not have noted
// it yet, so it is read again once more before the holder is given up.
bool HolderRunning(const BusLockWord& lock, uint32_t holder)
{
    const uint32_t created = std::atomic_ref<const uint32_t>(lock.holderCreated).load(std::memory_order_acquire);
    if (ProcessRuns(holder, created, 0xFFFFFFFFu)) {
        return true;
    }
    Sleep(1);
    const uint32_t again = std::atomic_ref<const uint32_t>(lock.holderCreated).load(std::memory_order_acquire);
    return again != created && ProcessRuns(holder, again, 0xFFFFFFFFu);
}

bool Take(std::atomic_ref<uint32_t>& word, uint32_t expected, BusLockWord& lock, uint32_t pid, uint64_t created)
{
    if (!word.compare_exchange_strong(expected, pid, std::memory_order_acquire)) {
        return false;
    }
    std::atomic_ref<uint32_t>(lock.holderCreated).store(static_cast<uint32_t>(created), std::memory_order_relaxed);
    return true;
}

} // namespace

LockResult BusLock::Acquire(BusLockWord& lock, uint32_t pid, uint64_t created, DWORD timeoutMs, uint32_t& stuckHolder)
{
    std::atomic_ref<uint32_t> owner(lock.holder);
    if (Take(owner, 0, lock, pid, created)) {
        return LockResult::held;
    }
    const DWORD start = GetTickCount();
    DWORD lastCheck = start;
    uint32_t seenHolder = 0;
    DWORD seenSince = start;
    for (int spins = 0;; ++spins) {
        if (owner.load(std::memory_order_relaxed) == 0 && Take(owner, 0, lock, pid, created)) {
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
        const uint32_t holder = owner.load(std::memory_order_relaxed);
        if (holder != seenHolder) {
            seenHolder = holder; // another holder, or the same one again: its time starts now
            seenSince = now;
        }
        if (holder != 0 && now - lastCheck >= kOwnerCheckMs) {
            lastCheck = now;
            if (!HolderRunning(lock, holder) && Take(owner, holder, lock, pid, created)) {
                return LockResult::held; // its process ended while it held the bus
            }
        }
        if (timeoutMs != INFINITE && now - start >= timeoutMs && now - start >= kYieldMs) {
            return LockResult::timedOut;
        }
        if (holder != 0 && now - seenSince >= kLockBoundMs) {
            stuckHolder = holder;
            return LockResult::stuck;
        }
    }
}

void BusLock::Release(BusLockWord& lock)
{
    // A plain 32-bit store on x86: no locked instruction, no x87 or SSE move.
    std::atomic_ref<uint32_t>(lock.holder).store(0, std::memory_order_release);
}

} // namespace simhub
