/*
 * Binds the hardware-registry library's entry points by name into a table and uses two of them to
 * fill the board configuration. The name list and the pointer table share one index, so a name's
 * position also locates its pointer. ReadDefaultHwEntry drives the sequence: bind the groups in
 * ascending order, read, unbind in descending order, release the library. It expects the library
 * slot to have been acquired by its caller.
 */
#include "config/hw_registry_binding.h"

#include <bit>
#include <cstddef>
#include <string_view>

#include "driver/driver_state.h"
#include "config/registry_values.h"
#include "driver/library_slot.h"

constinit std::array<FARPROC, kHwRegistryEntries.size()> hwRegistryApi{};

namespace {

using XatGetDefaultHwEntryFn = std::int32_t(WINAPI*)(std::uint32_t* hwEntry);
using XatGetConfigFn = std::int32_t(WINAPI*)(std::uint32_t hwEntry, HwEntryConfig* config);

// Runs at compile time for the two constants below; string_view makes the comparison one of
// characters, not of pointers.
constexpr std::size_t IndexOf(const char* name)
{
    for (std::size_t i = 0; i < kHwRegistryEntries.size(); ++i) {
        if (std::string_view(kHwRegistryEntries[i].name) == name) {
            return i;
        }
    }
    return kHwRegistryEntries.size();
}

constexpr std::size_t kGetDefaultHwEntry = IndexOf("XAT_GetDefaultHwEntry");
constexpr std::size_t kGetConfig = IndexOf("XAT_GetConfig");
// A name missing from the list yields the list's size, 23, which stops the build here instead of
// indexing past the table.
static_assert(kGetDefaultHwEntry < kHwRegistryEntries.size() && kGetConfig < kHwRegistryEntries.size());

constexpr char kHardwareRegistryKey[] = "Software\\IXXAT\\HW";

void ShowBindingErrorBox(std::int32_t code)
{
    char text[255];
    // wsprintfA is given no buffer size; the number takes at most 11 characters, so the whole text
    // stays far below 255.
    wsprintfA(text, "Fehler %d beim Laden der Dll !", static_cast<int>(code));
    MessageBoxA(nullptr, text, "XAT00REG.DLL", kErrorBoxStyle);
}

bool HardwareRegistryPresent()
{
    const HKEY key = OpenConfigKey(HKEY_LOCAL_MACHINE, kHardwareRegistryKey);
    CloseConfigKey(key);
    // After the close the handle is only compared with null, not used.
    return key != nullptr;
}

} // namespace

std::int32_t BindRegistryGroup(int group)
{
    if (librarySlot.module == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < kHwRegistryEntries.size(); ++i) {
        if (kHwRegistryEntries[i].group != group) {
            continue;
        }
        hwRegistryApi[i] = GetProcAddress(librarySlot.module, kHwRegistryEntries[i].name);
        if (hwRegistryApi[i] == nullptr) {
            return kHwRegistryEntries[i].failureCode;
        }
    }
    return 1;
}

int UnbindRegistryGroup(int group)
{
    // With other users of the library the pointers have to stay, since the table is shared by all
    // of them.
    if (librarySlot.useCount != 1) {
        return 0;
    }
    if (librarySlot.module != nullptr) {
        for (std::size_t i = 0; i < kHwRegistryEntries.size(); ++i) {
            if (kHwRegistryEntries[i].group == group) {
                hwRegistryApi[i] = nullptr;
            }
        }
    }
    return 1;
}

bool ReadDefaultHwEntry(BoardConfiguration& configuration)
{
    std::int32_t outcome = 0;
    for (int group = 1; group <= kHwRegistryGroupCount; ++group) {
        outcome = BindRegistryGroup(group);
        // Stops at the first failing group: without XAT_GetConfig, group 3 returns -16 and group 4
        // is not tried.
        if (outcome < 0) {
            break;
        }
    }

    if (outcome < 0) {
        // The monitor setting decides how a failure ends: when on, a box appears and CANopen
        // stops; when off, the caller goes on with the configuration unchanged.
        const bool stop = driverState.monitorEnabled != 0;
        if (stop) {
            ShowBindingErrorBox(outcome);
        }
        ReleaseRegistryLibrary();
        return !stop;
    }

    // An outcome of 1 means that all four groups are bound, and 0 that the slot holds no module.
    if (outcome == 1 && HardwareRegistryPresent()) {
        const auto getDefaultHwEntry = std::bit_cast<XatGetDefaultHwEntryFn>(hwRegistryApi[kGetDefaultHwEntry]);
        const auto getConfig = std::bit_cast<XatGetConfigFn>(hwRegistryApi[kGetConfig]);
        getDefaultHwEntry(&configuration.hwEntry);
        // Needs the entry number that the call before it wrote.
        getConfig(configuration.hwEntry, &configuration.entryConfig);
        configuration.boardType = configuration.entryConfig.boardType;
    }

    // Unbinding comes before the release because it checks the slot's module and use count.
    for (int group = kHwRegistryGroupCount; group >= 1; --group) {
        UnbindRegistryGroup(group);
    }
    ReleaseRegistryLibrary();
    return true;
}
