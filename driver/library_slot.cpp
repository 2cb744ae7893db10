#include "driver/library_slot.h"

#include <bit>

#include "config/hw_registry_binding.h"

constinit LibrarySlot librarySlot{};

namespace {

constexpr char kChannelLibraryName[] = "vcinpl.dll";
constexpr char kRegistryLibraryName[] = "Xat11reg.dll";
constexpr char kRegistryLibraryVersion[] = "01,01,0,0";

using XatCheckProductVersionFn = std::int32_t(WINAPI*)(const char* fileName, const char* version);

void FreeSlotModule()
{
    FreeLibrary(librarySlot.module);
    librarySlot.module = nullptr;
}

} // namespace

int AcquireChannelLibrary()
{
    if (librarySlot.useCount == 0) {
        librarySlot.module = LoadLibraryA(kChannelLibraryName);
        if (librarySlot.module == nullptr) {
            return 0;
        }
    }
    ++librarySlot.useCount;
    return 1;
}

int ReleaseChannelLibrary()
{
    if (librarySlot.useCount > 0 && --librarySlot.useCount == 0) {
        FreeSlotModule();
    }
    return 1;
}

int AcquireRegistryLibrary()
{
    if (librarySlot.useCount != 0) {
        return 0;
    }
    librarySlot.module = LoadLibraryA(kRegistryLibraryName);
    if (librarySlot.module == nullptr) {
        return 0;
    }
    // XAT_GetProductVersion must be there although it is never called.
    const FARPROC getVersion = GetProcAddress(librarySlot.module, "XAT_GetProductVersion");
    const auto checkVersion = std::bit_cast<XatCheckProductVersionFn>(
        GetProcAddress(librarySlot.module, "XAT_CheckProductVersion"));
    if (getVersion == nullptr || checkVersion == nullptr ||
        checkVersion(kRegistryLibraryName, kRegistryLibraryVersion) != 0) {
        FreeSlotModule();
        return 0;
    }
    librarySlot.useCount = 1;
    return 1;
}

int ReleaseRegistryLibrary()
{
    for (int group = 1; group <= kHwRegistryGroupCount; ++group) {
        UnbindRegistryGroup(group);
    }
    FreeSlotModule();
    librarySlot.useCount = 0;
    return 1;
}
