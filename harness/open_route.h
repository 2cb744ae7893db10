// Which way CANOpen goes, and the stand-ins' presence that sends it there.
#pragma once

enum class OpenRoute {
    channel,       // vcinpl.dll with one device
    boardProfile,  // no channel library, no hardware-registry library: the tool profile
    boardRegistry, // no channel library; Xat11reg.dll accepted, "Software\IXXAT\HW" present
};

// A short name for test names and figure names: channel, profile, registry.
const char* OpenRouteName(OpenRoute path);
// The SimLibrary that drives the line on this path.
int RouteLibrary(OpenRoute path);
// Hides the stand-ins that the path does without (in the hub) and creates the
// hardware-registry key where the path needs it (in the scratch registry).
void EnterOpenRoute(OpenRoute path);
