// What the parts of simhub.dll share among themselves: the process-wide lock,
// bounded text helpers and the resets that simhub_reset runs.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "sim/hub/simhub_scripts.h"

namespace simhub {

// The one critical section of the hub in this process. Held only for short,
// non-blocking work: nothing waits on the bus while holding it.
void InitHubLock();
void DeleteHubLock();

class HubLock {
public:
    HubLock();
    ~HubLock();
    HubLock(const HubLock&) = delete;
    HubLock& operator=(const HubLock&) = delete;
};

// Copies at most N - 1 characters of text (none when null) and terminates.
template <size_t N>
void CopyText(char (&destination)[N], const char* text)
{
    size_t length = 0;
    if (text != nullptr) {
        while (length + 1 < N && text[length] != '\0') {
            destination[length] = text[length];
            ++length;
        }
    }
    destination[length] = '\0';
}

// Compares the text with a stored key; a key never matches a longer text.
template <size_t N>
bool SameText(const char (&key)[N], const char* text)
{
    if (text == nullptr) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        if (key[i] != text[i]) {
            return false;
        }
        if (key[i] == '\0') {
            return true;
        }
    }
    return false;
}

inline bool ValidLibrary(int lib) { return lib >= 0 && lib < SIM_LIB_COUNT; }

// Resets of the parts, each under the hub lock of its own.
void ResetPresence();
void ResetObjects();
void ResetCalls();
void ResetScriptStore();
void ResetLibraryPorts();
void ResetOwnPortQueues();

// Bus services for the library ports, which call the bus and are never
// called by it: a closed port is found out by its generation.
bool PushToOwnPort(int port, const SimFrame& frame); // false when full or not ours
uint32_t OwnPortGeneration(int port);                 // changes at every open and close; 0 when not ours
void ReleaseOwnPorts();                               // this process is letting go of the hub

} // namespace simhub
