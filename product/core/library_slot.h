// LibrarySlot: one module handle and a use count, shared by the channel library
// and the hardware-registry library, never both at once.
//
// "Registry" in the names of this slot's operations means the vendor's
// hardware-registry library, never the Windows registry.
#pragma once

#include <windows.h>

#include <cstdint>

struct LibrarySlot {
    HMODULE module = nullptr;
    std::int32_t useCount = 0;
};

extern constinit LibrarySlot librarySlot;

// True when the channel library is in the slot and one use was added; false
// when it cannot be loaded.
bool AcquireChannelLibrary();
// Drops one use; frees the library at the last one.
void ReleaseChannelLibrary();
// Drops every use that the slot still holds of the channel library, and frees
// it: when CANOpen leaves the channel path for the board path, no channel
// line is open any more and the slot must be free for the hardware-registry
// library.
void ReleaseEveryChannelUse();
// True when the hardware-registry library was loaded, accepted its version and
// holds the slot's one use; false otherwise (also while the slot is in use,
// which then keeps its use count).
bool AcquireRegistryLibrary();
// Frees the hardware-registry library and empties the slot. Its entry points
// are unbound first, by the binding that bound them.
void ReleaseRegistryLibrary();
