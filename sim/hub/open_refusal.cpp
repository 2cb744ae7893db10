// The refusal of the last simhub_port_open of this process, kept as one line.
#include "sim/hub/open_refusal.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include "sim/hub/hub_internal.h"

namespace simhub {
namespace {

constexpr size_t kRefusalSize = 2048; // 16 holders with their program names fit

// Read and written under the hub lock; empty until a refusal is kept, and again after
// ClearOpenRefusal.
char g_refusal[kRefusalSize] = {};

// Builds the line bounded by its buffer, then keeps it.
class RefusalText {
public:
    // The object itself counts as argument 1 of a member function, so the format is argument 2 and
    // its values start at 3.
    __attribute__((format(gnu_printf, 2, 3))) void Add(const char* format, ...)
    {
        if (length_ + 1 >= sizeof text_) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = vsnprintf(text_ + length_, sizeof text_ - length_, format, args);
        va_end(args);
        // vsnprintf returns the length that the whole piece would have had, so a cut piece moves
        // length_ only up to the terminator. With length_ at 2040 and a piece of 20 characters, 7
        // are kept, length_ becomes 2047 and later calls add nothing.
        if (written > 0) {
            length_ += static_cast<size_t>(written) < sizeof text_ - length_ ? static_cast<size_t>(written)
                                                                           : sizeof text_ - length_ - 1;
        }
    }
    // The hub lock is taken only for this copy, so the process queries of ProgramOf, made while
    // the line is built, do not run under it.
    void Keep()
    {
        HubLock lock;
        CopyText(g_refusal, text_);
    }

private:
    char text_[kRefusalSize] = {};
    size_t length_ = 0;
};

// The program file name of a process ("kovrane-node.exe"), or "" when it cannot be read.
void ProgramOf(uint32_t pid, char (&name)[64])
{
    // Emptied first, so that every failure below leaves a valid empty name.
    name[0] = '\0';
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return;
    }
    char path[MAX_PATH];
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size)) {
        const char* file = path;
        for (const char* c = path; *c != '\0'; ++c) {
            if (*c == '\\' || *c == '/') {
                file = c + 1;
            }
        }
        CopyText(name, file);
    }
    CloseHandle(process);
}

} // namespace

void ClearOpenRefusal()
{
    HubLock lock;
    g_refusal[0] = '\0';
}

void TellOpenRefusal()
{
    // Room for the longest line: 8 characters of prefix, 2047 of text, the newline and the
    // terminator make 2057 of 2064 bytes.
    char line[kRefusalSize + 16];
    {
        HubLock lock;
        snprintf(line, sizeof line, "simhub: %s\n", g_refusal);
    }
    // Written from the local copy once the lock is released, so a slow debugger does not hold up
    // the hub.
    OutputDebugStringA(line);
}

void RefuseBusName(const BusName& name)
{
    RefusalText text;
    text.Add("the bus name '%s%s' (KOVRANE_SIM_BUS) is not a bus name: a bus name is %s", name.text,
             name.length > SIMHUB_MAX_BUS_NAME ? "..." : "", SIMHUB_BUS_NAME_RULE);
    text.Keep();
}

void RefuseBus(const char* busName, const char* why)
{
    RefusalText text;
    text.Add("the bus '%s' cannot be opened: %s", busName, why);
    text.Keep();
}

void RefuseStuckLock(const char* busName, uint32_t holder)
{
    RefusalText text;
    text.Add("process %u keeps the lock of bus '%s' and does not let go", static_cast<unsigned>(holder), busName);
    text.Keep();
}

void RefuseAllPortsTaken(const char* busName, const PortHolder (&holders)[SIMHUB_MAX_PORTS])
{
    RefusalText text;
    text.Add("all %d ports of bus '%s' are taken:", SIMHUB_MAX_PORTS, busName);
    for (int i = 0; i < SIMHUB_MAX_PORTS; ++i) {
        char program[64];
        ProgramOf(holders[i].pid, program);
        // Port 0 follows the colon directly, later ports bring their own comma. A program name
        // that could not be read drops out together with its comma.
        text.Add("%s port %d by %s (process %u%s%s)", i == 0 ? "" : ",", i, holders[i].owner,
                 static_cast<unsigned>(holders[i].pid), program[0] != '\0' ? ", " : "", program);
    }
    text.Keep();
}

} // namespace simhub

using namespace simhub;

// Returns the full length even when the copy is cut: for a line of 30 characters and size 10, it
// copies 9 and a terminator and returns 30. A null text or size 0 only measures.
SIMHUB_API uint32_t simhub_port_open_refusal(char* text, uint32_t size)
{
    HubLock lock;
    uint32_t length = 0;
    while (g_refusal[length] != '\0') {
        ++length;
    }
    if (text != nullptr && size != 0) {
        uint32_t i = 0;
        for (; i + 1 < size && g_refusal[i] != '\0'; ++i) {
            text[i] = g_refusal[i];
        }
        text[i] = '\0';
    }
    return length;
}
