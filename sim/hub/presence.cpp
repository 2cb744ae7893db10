// Presence of the stand-in libraries and their load counts.
#include "sim/hub/hub_internal.h"

#include <array>

namespace simhub {
namespace {

// Indexed by library number, so the order must follow the SIM_LIB_ values.
constexpr std::array<const char*, SIM_LIB_COUNT> kUsualFileName = {"vcinpl.dll", "Xat11reg.dll",
                                                                    "VCI11UN6.DLL"};

// Must differ from 0 and 1, the two states that simhub_set_present forces.
constexpr int kPresenceFromEnvironment = -1;

struct LibraryPresence {
    int forced = kPresenceFromEnvironment; // simhub_set_present: 0 or 1
    int attached = 0;                      // attaches minus detaches; kept across resets
    // Successful attaches since the last reset; unlike attached, a detach does not lower it.
    int loads = 0;
    int refusals = 0;
};

std::array<LibraryPresence, SIM_LIB_COUNT> g_presence;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Is file_name one of the names listed in KOVRANE_SIM_ABSENT (';' or ','
// between names, spaces around them ignored, case-insensitive)?
bool ListedAbsent(const char* file_name)
{
    char list[1024];
    const DWORD length = GetEnvironmentVariableA("KOVRANE_SIM_ABSENT", list, sizeof list);
    // A value that does not fit in the buffer with its terminator is ignored as a whole, so no
    // library counts as absent because of it.
    if (length == 0 || length >= sizeof list || file_name == nullptr || file_name[0] == '\0') {
        return false;
    }
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && list[end] != ';' && list[end] != ',') {
            ++end;
        }
        // Trims the entry to [first, last). In "a.dll; VCINPL.DLL" the second entry starts at 6,
        // first moves to 7 and last is 17.
        size_t first = start;
        size_t last = end;
        while (first < last && list[first] == ' ') {
            ++first;
        }
        while (last > first && list[last - 1] == ' ') {
            --last;
        }
        size_t i = 0;
        while (first + i < last && file_name[i] != '\0' &&
               AsciiLower(list[first + i]) == AsciiLower(file_name[i])) {
            ++i;
        }
        // Both texts must end together, so a mere prefix does not match; an entry left empty by
        // doubled separators or spaces is skipped. In the example above i reaches 10 for
        // "vcinpl.dll", and 7 + 10 is last.
        if (first < last && first + i == last && file_name[i] == '\0') {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

void ResetPresence()
{
    HubLock lock;
    for (LibraryPresence& presence : g_presence) {
        // attached is left alone because a reset unloads nothing: libraries still loaded will
        // detach later and need their count.
        presence.forced = kPresenceFromEnvironment;
        presence.loads = 0;
        presence.refusals = 0;
    }
}

} // namespace simhub

using simhub::g_presence;
using simhub::HubLock;
using simhub::ValidLibrary;

SIMHUB_API void simhub_set_present(int lib, int present)
{
    if (!ValidLibrary(lib)) {
        return;
    }
    HubLock lock;
    // Decides later attaches only, until ResetPresence; libraries already attached stay counted.
    g_presence[lib].forced = present != 0 ? 1 : 0;
}

SIMHUB_API int simhub_library_attach_file(int lib, const char* file_name)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    HubLock lock;
    simhub::LibraryPresence& presence = g_presence[lib];
    // A forced state wins over the environment, which is otherwise read anew at each attach.
    const bool present = presence.forced != simhub::kPresenceFromEnvironment
                             ? presence.forced == 1
                             : !simhub::ListedAbsent(file_name);
    // A refusal leaves attached unchanged, so only an attach that returned 1 should be paired with
    // a detach.
    if (!present) {
        ++presence.refusals;
        return 0;
    }
    ++presence.attached;
    ++presence.loads;
    return 1;
}

SIMHUB_API int simhub_library_attach(int lib)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    return simhub_library_attach_file(lib, simhub::kUsualFileName[lib]);
}

SIMHUB_API void simhub_library_detach(int lib)
{
    if (!ValidLibrary(lib)) {
        return;
    }
    HubLock lock;
    // Keeps the count from going below 0 on a detach without an attach, which would make the next
    // attach look unloaded.
    if (g_presence[lib].attached > 0) {
        --g_presence[lib].attached;
    }
}

SIMHUB_API int simhub_library_loaded(int lib)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    HubLock lock;
    return g_presence[lib].attached > 0 ? 1 : 0;
}

SIMHUB_API int simhub_library_load_count(int lib)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    HubLock lock;
    return g_presence[lib].loads;
}

SIMHUB_API int simhub_library_refused_count(int lib)
{
    if (!ValidLibrary(lib)) {
        return 0;
    }
    HubLock lock;
    return g_presence[lib].refusals;
}
