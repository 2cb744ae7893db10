// KOVRANE.dll as the soak tool sees it: loaded once, as a host loads it, with
// its imports of LoadLibraryA, FreeLibrary, GetTickCount and MessageBoxA
// routed through the tool. Every load and free of a vendor library is logged
// with the position it took in the stand-ins' call record, so that each
// vendor call can be matched against the loads the driver held at that moment.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/export_contract.h"

namespace driver_watch {

struct LoadEvent {
    std::uint32_t callPosition; // the number of vendor calls recorded before it
    int lib;                    // SimLibrary
    int delta;                  // +1 load, -1 free
    bool unloaded;              // a free that dropped the module's last load
    bool lacksCancel;           // a board library without VCI_CancelBoard
    bool lacksSend;             // a load of a library without its send entry point
};

// Loads KOVRANE.dll from the program's folder and routes its imports; false
// with a message when it cannot.
bool LoadDriver(std::string& error);
const DriverExports& Api();

// The SimLibrary of a loaded module by its file name, or -1.
int LibraryOfModule(HMODULE module);

// Forgets the events and counts of the previous step.
void BeginStep();
const std::vector<LoadEvent>& Events();
int MessageBoxes();
int DebugWrites();

// The tick count that the driver reads: moves on by the step at every read.
void SetClockStep(std::uint32_t step);

} // namespace driver_watch
