/*
 * Collects the board and driver settings from the registry into the caller's configuration and the
 * shared driverState. The board settings come from the hardware-registry library when it can be
 * acquired, otherwise from the current user's selected profile. ReadDriverSettings supplies the
 * monitor flag that ReadDefaultHwEntry consults on a binding failure, so it has to run before
 * ReadBoardConfiguration for the setting to take effect there.
 */
#include "config/registry_configuration.h"

#include <windows.h>

#include "config/hw_registry_binding.h"
#include "config/registry_values.h"
#include "driver/driver_state.h"
#include "driver/library_slot.h"

namespace {

constexpr char kSettingsKey[] = "Software\\Brenholt\\Morlacca\\Settings";
constexpr char kProfilesKey[] = "Software\\Brenholt\\Ardenvue\\Profiles\\";
constexpr char kDriverKey[] = "Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302";
constexpr char kDefaultBoardLibrary[] = "VCI11UN6.DLL";
constexpr char kDefaultProfile[] = "0";

constexpr DWORD kTextSize = 255;
constexpr DWORD kProfileTextSize = 80;

constexpr std::uint32_t kBoardTypeRejected = 100;

// The box names the profile key by its prefix alone.
constexpr char kProfileErrorText[] =
    "Wrong Settings in Registry_Key : HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\";

bool UsesZeroLocation(std::uint32_t boardType)
{
    return boardType == 7 || boardType == 8 || boardType == 9;
}

} // namespace

void ReadProfileConfiguration(BoardConfiguration& configuration)
{
    char profileText[kTextSize];
    const HKEY settings = OpenConfigKey(HKEY_CURRENT_USER, kSettingsKey);
    QueryConfigText(settings, "HardwareProfile", profileText, kProfileTextSize, kDefaultProfile);

    // The prefix ends in a backslash; the profile text (at most 79 characters)
    // follows it directly and always fits.
    char profileKeyPath[kTextSize];
    // sizeof counts the prefix's terminator, hence the - 1: 36 characters of prefix plus 80 for
    // the profile make 116 of 255 bytes.
    static_assert(sizeof kProfilesKey - 1 + kProfileTextSize <= sizeof profileKeyPath);
    lstrcpynA(profileKeyPath, kProfilesKey, sizeof profileKeyPath);
    // Starts on the prefix's terminator and overwrites it, so the default profile "0" gives a path
    // ending in "Profiles\0", a backslash and the digit.
    lstrcpynA(profileKeyPath + (sizeof kProfilesKey - 1), profileText, kProfileTextSize);
    CloseConfigKey(settings);

    const HKEY profile = OpenConfigKey(HKEY_CURRENT_USER, profileKeyPath);
    QueryConfigNumber(profile, "Boardtype", configuration.boardType);
    QueryConfigNumber(profile, "Location", driverState.boardLocation);
    QueryConfigNumber(profile, "IRQ", driverState.boardIrq);
    CloseConfigKey(profile);
}

bool ReadBoardConfiguration(BoardConfiguration& configuration)
{
    driverState.registryMode = 0;
    // While a channel is active neither source is read, and the configuration goes to the check
    // below as the caller passed it.
    if (driverState.channelActive == 0) {
        if (AcquireRegistryLibrary() != 0) {
            driverState.registryMode = 1;
            // This call also releases the library acquired above, on success and failure alike, so
            // no release follows here.
            if (!ReadDefaultHwEntry(configuration)) {
                return false;
            }
        } else {
            ReadProfileConfiguration(configuration);
            // Has to follow the profile read, which supplies the board type and may itself set the
            // location.
            if (UsesZeroLocation(configuration.boardType)) {
                driverState.boardLocation = 0;
            }
        }
    }
    // Applies to every path, including a board type taken from the hardware entry.
    if (configuration.boardType == kBoardTypeRejected) {
        MessageBoxA(nullptr, kProfileErrorText, "KOVRANE", kErrorBoxStyle);
        return false;
    }
    return true;
}

// The array reference fixes the buffer's size at compile time, so a shorter buffer does not
// compile.
void ReadDriverSettings(char (&boardLibraryName)[kBoardLibraryNameSize])
{
    HKEY key = OpenConfigKey(HKEY_LOCAL_MACHINE, kDriverKey);
    QueryConfigText(key, "VCIDLL", boardLibraryName, kBoardLibraryNameSize, kDefaultBoardLibrary);
    CloseConfigKey(key);

    std::uint32_t monitor = 0;
    key = OpenConfigKey(HKEY_LOCAL_MACHINE, kDriverKey);
    QueryConfigNumber(key, "CANMonitor", monitor);
    CloseConfigKey(key);
    // Reduces any nonzero number to 1, so a stored 5 also turns the monitor on.
    driverState.monitorEnabled = monitor != 0 ? 1 : 0;
}
