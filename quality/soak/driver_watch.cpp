// KOVRANE.dll loaded once for the soak, its loads, frees, ticks and boxes
// routed through the tool.
#include "quality/soak/driver_watch.h"

#include <bit>
#include <map>

#include "field/loader/driver_library.h"
#include "harness/build_folders.h"
#include "harness/import_patch.h"
#include "sim/hub/simhub_scripts.h"

namespace driver_watch {
namespace {

// Loads the driver once and redirects four of its imports to the Watch functions here. Library
// loads and frees are carried out for real and logged as events, tick reads are answered from a
// simulated clock, and message boxes are only counted. BeginStep clears the events and the two
// counters between steps, while the load counts per module and the clock carry on through the run.
constexpr DWORD kDebugPrintException = 0x40010006; // DBG_PRINTEXCEPTION_C
// Leaves 65,536 ticks before the wrap: with a clock step of 1, the read after the first 65,536
// returns 0.
constexpr std::uint32_t kClockStart = 0xFFFF0000;  // the tick count wraps early in every run

DriverExports api;
std::vector<LoadEvent> events;
// Loads not yet freed, by module. It outlives a step because a library loaded in one step may be
// freed in a later one.
std::map<HMODULE, int> loadsByModule;
int messageBoxes = 0;
int debugWrites = 0;
std::uint32_t clockNow = kClockStart;
std::uint32_t clockStep = 1;

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (Lower(*a) != Lower(*b)) {
            return false;
        }
    }
    // The loop stops at the end of the shorter name, so this holds only when both ended together;
    // a mere prefix is no match.
    return *a == *b;
}

HMODULE WINAPI WatchLoadLibraryA(LPCSTR name)
{
    const HMODULE module = LoadLibraryA(name);
    const int lib = module != nullptr ? LibraryOfModule(module) : -1;
    if (lib >= 0) {
        ++loadsByModule[module];
        const bool lacksCancel = lib == SIM_LIB_BOARD && GetProcAddress(module, "VCI_CancelBoard") == nullptr;
        const char* sendEntry = lib == SIM_LIB_BOARD ? "VCI_TransmitObj" : "canChannelPostMessage";
        const bool lacksSend = GetProcAddress(module, sendEntry) == nullptr;
        events.push_back({simhub_call_count(), lib, +1, false, lacksCancel, lacksSend});
    }
    return module;
}

BOOL WINAPI WatchFreeLibrary(HMODULE module)
{
    // The library is identified before the free, since the handle may no longer name a module
    // afterwards.
    const int lib = LibraryOfModule(module);
    const BOOL freed = FreeLibrary(module);
    if (lib >= 0) {
        // Two loads and two frees leave 1, then 0, and only the second free is marked as
        // unloading. A free with no load on record gives -1: the entry is erased, but the event is
        // not marked.
        const int left = --loadsByModule[module];
        if (left <= 0) {
            loadsByModule.erase(module);
        }
        events.push_back({simhub_call_count(), lib, -1, left == 0, false, false});
    }
    return freed;
}

DWORD WINAPI WatchGetTickCount()
{
    const std::uint32_t now = clockNow;
    clockNow += clockStep;
    return now;
}

// Answers as if OK had been pressed, so that no dialog stops an unattended run.
int WINAPI WatchMessageBoxA(HWND, LPCSTR, LPCSTR, UINT)
{
    ++messageBoxes;
    return IDOK;
}

LONG CALLBACK CountDebugWrite(EXCEPTION_POINTERS* info)
{
    // Debug output arrives as an exception of this code. It is counted and execution resumes;
    // other exceptions are passed on, so a real fault still reaches the crash filter.
    if (info->ExceptionRecord->ExceptionCode != kDebugPrintException) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    ++debugWrites;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

int LibraryOfModule(HMODULE module)
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so its file name can't be relied on.
    if (length == 0 || length >= MAX_PATH) {
        return -1;
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    if (SameName(name, "vcinpl.dll")) {
        return SIM_LIB_CHANNEL;
    }
    if (SameName(name, "Xat11reg.dll")) {
        return SIM_LIB_HW_REGISTRY;
    }
    if (SameName(name, "VCI11UN6.DLL") || SameName(name, "VCI11UN6_NOCANCEL.DLL")) {
        return SIM_LIB_BOARD;
    }
    return -1;
}

bool LoadDriver(std::string& error)
{
    const std::string driverPath = DriverPath();
    DriverLibrary loaded;
    LineBuffer loadError;
    if (!LoadDriverLibrary(driverPath.c_str(), loaded, loadError)) {
        error = loadError.CStr();
        return false;
    }
    const HMODULE driver = loaded.module;
    api = loaded;
    struct Route {
        const char* dll;
        const char* function;
        void* replacement;
    };
    const Route routes[] = {
        {"KERNEL32.dll", "LoadLibraryA", reinterpret_cast<void*>(&WatchLoadLibraryA)},
        {"KERNEL32.dll", "FreeLibrary", reinterpret_cast<void*>(&WatchFreeLibrary)},
        {"KERNEL32.dll", "GetTickCount", reinterpret_cast<void*>(&WatchGetTickCount)},
        {"USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&WatchMessageBoxA)},
    };
    for (const Route& route : routes) {
        // Each of the four imports must be found, or the driver's calls would bypass the log, the
        // clock or the box counter. Routes patched before a failure stay in place.
        if (PatchImport(driver, route.dll, route.function, route.replacement) == nullptr) {
            error = std::string("KOVRANE.dll does not import ") + route.function + " from " + route.dll;
            return false;
        }
    }
    AddVectoredExceptionHandler(1, &CountDebugWrite);
    // Clearing a vector keeps its capacity, so steps with up to 64 events append without
    // allocating.
    events.reserve(64);
    return true;
}

const DriverExports& Api()
{
    return api;
}

void BeginStep()
{
    events.clear();
    messageBoxes = 0;
    debugWrites = 0;
}

const std::vector<LoadEvent>& Events()
{
    return events;
}

int MessageBoxes()
{
    return messageBoxes;
}

int DebugWrites()
{
    return debugWrites;
}

void SetClockStep(std::uint32_t step)
{
    clockStep = step;
}

} // namespace driver_watch
