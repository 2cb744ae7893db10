// The library slot: loading, version-checking and freeing the channel or
// hardware-registry library by use count.
#include "core/library_slot.h"

#include <bit>

#include "interfaces/channel_interface.h"
#include "interfaces/hw_registry_interface.h"

constinit LibrarySlot librarySlot{};

namespace {

// Leaves useCount alone; each caller makes sure that it is 0 as well.
void FreeSlotModule()
{
    FreeLibrary(librarySlot.module);
    librarySlot.module = nullptr;
}

} // namespace

bool AcquireChannelLibrary()
{
    // Only the first use loads; later ones just count. A nonzero count is taken to mean the
    // channel library, so this must not be called while the hardware-registry library holds the
    // slot.
    if (librarySlot.useCount == 0) {
        librarySlot.module = LoadLibraryA(kChannelLibraryName);
        if (librarySlot.module == nullptr) {
            return false;
        }
    }
    ++librarySlot.useCount;
    return true;
}

void ReleaseChannelLibrary()
{
    // The first test keeps an unmatched release from driving the count below 0.
    if (librarySlot.useCount > 0 && --librarySlot.useCount == 0) {
        FreeSlotModule();
    }
}

void ReleaseEveryChannelUse()
{
    // One free is enough for any number of uses, because the library was loaded only once.
    if (librarySlot.useCount > 0) {
        librarySlot.useCount = 0;
        FreeSlotModule();
    }
}

bool AcquireRegistryLibrary()
{
    // Loading now would overwrite the module handle that the current uses depend on.
    if (librarySlot.useCount != 0) {
        return false;
    }
    librarySlot.module = LoadLibraryA(kHwRegistryLibraryName);
    if (librarySlot.module == nullptr) {
        return false;
    }
    // XAT_GetProductVersion must be there although it is never called.
    const FARPROC getVersion = GetProcAddress(librarySlot.module, kHwRegistryGetVersionName);
    const auto checkVersion = std::bit_cast<XatCheckProductVersionFn>(
        GetProcAddress(librarySlot.module, kHwRegistryCheckVersionName));
    if (getVersion == nullptr || checkVersion == nullptr ||
        checkVersion(kHwRegistryLibraryName, kHwRegistryLibraryVersion) != 0) {
        FreeSlotModule();
        return false;
    }
    // Set only after all checks pass, so a failed attempt leaves the count at 0.
    librarySlot.useCount = 1;
    return true;
}

void ReleaseRegistryLibrary()
{
    // Does not test the count, so call it only after AcquireRegistryLibrary succeeded.
    FreeSlotModule();
    librarySlot.useCount = 0;
}
