// LibrarySlot: one module handle and a use count, shared by the channel library
// and the hardware-registry library, never both at once.
#pragma once

#include <windows.h>

#include <cstdint>

struct LibrarySlot {
    HMODULE module = nullptr;
    std::int32_t useCount = 0;
};

extern constinit LibrarySlot librarySlot;

// 1 when the channel library is in the slot and one use was added; 0 when it
// cannot be loaded.
int AcquireChannelLibrary();
// Drops one use; frees the library at the last one. Always 1.
int ReleaseChannelLibrary();
// 1 when the hardware-registry library was loaded, accepted its version and
// holds the slot's one use; 0 otherwise (also while the slot is in use, which
// then keeps its use count).
int AcquireRegistryLibrary();
// Unbinds the registry entry points, frees the library, empties the slot. 1.
int ReleaseRegistryLibrary();
