// The hardware-registry binding: its entry points bound in four groups, the
// default entry read, the binding's error box.
#include "config/hw_registry_binding.h"

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "config/error_boxes.h"
#include "config/registry_keys.h"
#include "config/windows_registry.h"
#include "core/library_slot.h"
#include "interfaces/entry_table.h"

namespace {

// HwRegistryApi: null while not bound.
constinit EntryTable<HwRegistryEntry, kHwRegistryEntries.size()> hwRegistryApi{};

constexpr bool NamedAs(HwRegistryEntry entry, std::string_view name)
{
    return kHwRegistryEntries[static_cast<std::size_t>(entry)].name == name;
}
static_assert(NamedAs(HwRegistryEntry::XAT_GetDefaultHwEntry, "XAT_GetDefaultHwEntry"));
static_assert(NamedAs(HwRegistryEntry::XAT_GetConfig, "XAT_GetConfig"));
static_assert(NamedAs(HwRegistryEntry::XAT_CleanPCMCIASettings, "XAT_CleanPCMCIASettings"));

// 0 when the slot holds no module; 1 when every entry of the group was found;
// otherwise the failure code of the first missing entry. Entries after it keep
// what they held.
std::int32_t BindRegistryGroup(int group)
{
    if (librarySlot.module == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < kHwRegistryEntries.size(); ++i) {
        const HwRegistryEntryInfo& info = kHwRegistryEntries[i];
        if (info.group == group &&
            !hwRegistryApi.LookUpOne(librarySlot.module, static_cast<HwRegistryEntry>(i), info.name)) {
            return info.failureCode;
        }
    }
    return 1;
}

// Changes nothing unless the slot's use count is 1; then nulls the group's
// entries (when the slot holds a module).
void UnbindRegistryGroup(int group)
{
    if (librarySlot.useCount != 1 || librarySlot.module == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < kHwRegistryEntries.size(); ++i) {
        if (kHwRegistryEntries[i].group == group) {
            hwRegistryApi.Forget(static_cast<HwRegistryEntry>(i));
        }
    }
}

// Unbinds the four groups once more, 1 to 4, while the slot still holds its
// one use, then frees the library.
void ReleaseHwRegistryLibrary()
{
    for (int group = 1; group <= kHwRegistryGroupCount; ++group) {
        UnbindRegistryGroup(group);
    }
    ReleaseRegistryLibrary();
}

void ShowBindingErrorBox(std::int32_t code)
{
    char text[255];
    wsprintfA(text, kBindingErrorFormat, static_cast<int>(code));
    MessageBoxA(nullptr, text, kBindingErrorCaption, kErrorBoxStyle);
}

bool HardwareRegistryPresent()
{
    const HKEY key = OpenConfigKey(HKEY_LOCAL_MACHINE, kHardwareRegistryKey);
    CloseConfigKey(key);
    return key != nullptr;
}

} // namespace

bool ReadDefaultHwEntry(bool monitorEnabled, BoardConfiguration& configuration)
{
    std::int32_t outcome = 0;
    for (int group = 1; group <= kHwRegistryGroupCount; ++group) {
        outcome = BindRegistryGroup(group);
        if (outcome < 0) {
            break;
        }
    }

    if (outcome < 0) {
        if (monitorEnabled) {
            ShowBindingErrorBox(outcome);
        }
        ReleaseHwRegistryLibrary();
        return !monitorEnabled;
    }

    if (outcome == 1 && HardwareRegistryPresent()) {
        hwRegistryApi.Get<XatGetDefaultHwEntryFn>(HwRegistryEntry::XAT_GetDefaultHwEntry)(&configuration.hwEntry);
        hwRegistryApi.Get<XatGetConfigFn>(HwRegistryEntry::XAT_GetConfig)(configuration.hwEntry,
                                                                           &configuration.entryConfig);
        configuration.boardType = configuration.entryConfig.boardType;
    }

    for (int group = kHwRegistryGroupCount; group >= 1; --group) {
        UnbindRegistryGroup(group);
    }
    ReleaseHwRegistryLibrary();
    return true;
}
