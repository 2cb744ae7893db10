#include "bus_lock.h"

#include <atomic>

namespace simhub {
namespace {

constexpr int kSpinsBeforeYield = 64;
constexpr DWORD kOwnerCheckMs = 100; // how often a waiter asks whether the holder still runs

bool ProcessRunning(uint32_t pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

} // namespace

bool BusLock::Acquire(uint32_t& word, uint32_t pid, DWORD timeoutMs)
{
    std::atomic_ref<uint32_t> owner(word);
    uint32_t expected = 0;
    if (owner.compare_exchange_strong(expected, pid, std::memory_order_acquire)) {
        return true;
    }
    const DWORD start = GetTickCount();
    DWORD lastCheck = start;
    for (int spins = 0;; ++spins) {
        expected = 0;
        if (owner.load(std::memory_order_relaxed) == 0 &&
            owner.compare_exchange_weak(expected, pid, std::memory_order_acquire)) {
            return true;
        }
        if (spins < kSpinsBeforeYield) {
            YieldProcessor();
            continue;
        }
        SwitchToThread();
        const DWORD now = GetTickCount();
        if (now - lastCheck >= kOwnerCheckMs) {
            lastCheck = now;
            uint32_t holder = owner.load(std::memory_order_relaxed);
            if (holder != 0 && holder != pid && !ProcessRunning(holder) &&
                owner.compare_exchange_strong(holder, pid, std::memory_order_acquire)) {
                return true; // its process ended while it held the bus
            }
        }
        if (timeoutMs != INFINITE && now - start >= timeoutMs) {
            return false;
        }
    }
}

void BusLock::Release(uint32_t& word)
{
    std::atomic_ref<uint32_t>(word).store(0, std::memory_order_release);
}

} // namespace simhub
