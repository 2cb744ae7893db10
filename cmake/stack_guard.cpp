// The stack guard of every DLL and program of the project: the word that
// -fstack-protector-strong compares each protected function's cookie with,
// its seeding, and what ends the process when a cookie or a checked copy
// (_FORTIFY_SOURCE) finds the stack or a buffer overrun. Linked into every
// binary by cmake/hardening.cmake in place of libssp's own guard object,
// whose seeding calls CryptAcquireContext from the image's start-up: inside a
// DLL's process attach, under the loader lock, that loads the crypto provider
// library and reads the registry, which Windows' rules for DllMain forbid,
// and it cost milliseconds at every load of a stand-in. RtlGenRandom loads
// nothing. libssp's checked copies (__memcpy_chk and its kin) still come from
// libssp and end here on an overrun.
//
// Built without the stack protector: the seeding changes the guard that a
// protected function would check on its return.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

extern "C" {

// Read by every protected function of the image; GCC's name and type.
void* __stack_chk_guard = nullptr;

[[noreturn]] void __stack_chk_fail();
[[noreturn]] void __stack_chk_fail_local();
[[noreturn]] void __chk_fail();

} // extern "C"

namespace {

// Ends the process at once, with no handler of the process run: the fast
// fail where the processor and Windows have it (Windows Error Reporting then
// names the overrun), else the same status through TerminateProcess.
[[noreturn]] void EndOnOverrun(unsigned int fastFailCode)
{
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
        __asm__ volatile("int $0x29" : : "c"(fastFailCode) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

// Before the image's own constructors run: a fresh random word from the
// system, or where that fails, what is unpredictable without it (the image's
// and the stack's addresses under ASLR, the counters and the ids).
__attribute__((constructor(101))) void SeedStackGuard()
{
    std::uintptr_t guard = 0;
    if (!RtlGenRandom(&guard, sizeof guard) || guard == 0) {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        guard = static_cast<std::uintptr_t>(counter.QuadPart) ^ static_cast<std::uintptr_t>(counter.QuadPart >> 32) ^
                now.dwLowDateTime ^ now.dwHighDateTime ^ GetCurrentProcessId() ^ (GetCurrentThreadId() << 16) ^
                GetTickCount() ^ reinterpret_cast<std::uintptr_t>(&guard) ^
                reinterpret_cast<std::uintptr_t>(&__stack_chk_guard);
    }
    // A zero byte at the bottom stops string copies that run over a cookie.
    guard &= ~static_cast<std::uintptr_t>(0xFF);
    __stack_chk_guard = reinterpret_cast<void*>(guard != 0 ? guard : 0x5A3C9E00u);
}

} // namespace

extern "C" {

void __stack_chk_fail()
{
    EndOnOverrun(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

void __stack_chk_fail_local()
{
    EndOnOverrun(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

void __chk_fail()
{
    EndOnOverrun(FAST_FAIL_RANGE_CHECK_FAILURE);
}

} // extern "C"
