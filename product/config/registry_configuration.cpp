// The board path's two configuration steps: where the board's settings come
// from, then the driver settings.
#include "config/registry_configuration.h"

#include <windows.h>

#include "config/error_boxes.h"
#include "config/hw_registry_binding.h"
#include "config/windows_registry.h"
#include "core/library_slot.h"
#include "interfaces/board_interface.h"

namespace {

constexpr DWORD kTextSize = 255;

// The tool suite's hardware profile of the current user.
void ReadProfileConfiguration(BoardConfiguration& configuration, BoardPlacement& placement)
{
    char profileText[kTextSize];
    const HKEY settings = OpenConfigKey(HKEY_CURRENT_USER, kSettingsKey);
    QueryConfigText(settings, kHardwareProfileValue, profileText, kHardwareProfileSize, kDefaultHardwareProfile);

    // The prefix ends in a backslash; the profile text (at most 79 characters)
    // follows it directly and always fits.
    char profileKeyPath[kTextSize];
    static_assert(sizeof kProfilesKeyPrefix - 1 + kHardwareProfileSize <= sizeof profileKeyPath);
    lstrcpynA(profileKeyPath, kProfilesKeyPrefix, sizeof profileKeyPath);
    lstrcpynA(profileKeyPath + (sizeof kProfilesKeyPrefix - 1), profileText, kHardwareProfileSize);
    CloseConfigKey(settings);

    const HKEY profile = OpenConfigKey(HKEY_CURRENT_USER, profileKeyPath);
    QueryConfigNumber(profile, kBoardTypeValue, configuration.boardType);
    QueryConfigNumber(profile, kLocationValue, placement.location);
    QueryConfigNumber(profile, kIrqValue, placement.irq);
    CloseConfigKey(profile);
}

} // namespace

ConfigurationRead ReadBoardConfiguration(bool channelActive, bool monitorEnabled, BoardPlacement placement)
{
    ConfigurationRead read;
    read.placement = placement;
    if (!channelActive) {
        if (AcquireRegistryLibrary()) {
            read.hwRegistryAcquired = true;
            if (!ReadDefaultHwEntry(monitorEnabled, read.board)) {
                read.goOn = false;
                return read;
            }
        } else {
            ReadProfileConfiguration(read.board, read.placement);
            if (UsesZeroLocation(read.board.boardType)) {
                read.placement.location = 0;
            }
        }
    }
    if (read.board.boardType == kRejectedBoardType) {
        MessageBoxA(nullptr, kProfileErrorText, kProfileErrorCaption, kErrorBoxStyle);
        read.goOn = false;
    }
    return read;
}

DriverSettings ReadDriverSettings()
{
    DriverSettings settings;
    HKEY key = OpenConfigKey(HKEY_LOCAL_MACHINE, kDriverKey);
    QueryConfigText(key, kBoardLibraryValue, settings.boardLibraryName.data(), kBoardLibraryNameSize,
                    kDefaultBoardLibraryName);
    CloseConfigKey(key);

    std::uint32_t monitor = 0;
    key = OpenConfigKey(HKEY_LOCAL_MACHINE, kDriverKey);
    QueryConfigNumber(key, kMonitorValue, monitor);
    CloseConfigKey(key);
    settings.monitorEnabled = monitor != 0;
    return settings;
}
