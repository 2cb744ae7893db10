// The exports: the choice of back-end at each CANOpen, and the dispatch of the
// other four calls to the back-end that channelActive names, behind the
// open-line guard.
#include "driver/exports.h"

#include <windows.h>

#include "backends/board_backend.h"
#include "backends/channel_backend.h"
#include "config/registry_configuration.h"
#include "core/driver_state.h"
#include "core/library_slot.h"
#include "interfaces/can_frame_limit.h"

namespace {

// The open-line guard: the driver library of the current branch is loaded.
bool ChannelLineLoaded()
{
    return librarySlot.module != nullptr;
}

bool BoardLineLoaded()
{
    return driverState.boardLibrary != nullptr;
}

// Board path of CANOpen: configuration, driver settings, board open. What the
// two configuration steps read is stored here, in the order they read it.
int OpenBoardLine(std::uint32_t bitRate)
{
    driverState.registryMode = false;
    const ConfigurationRead read =
        ReadBoardConfiguration(driverState.channelActive, driverState.monitorEnabled,
                               BoardPlacement{driverState.boardLocation, driverState.boardIrq});
    driverState.registryMode = read.hwRegistryAcquired;
    driverState.boardLocation = read.placement.location;
    driverState.boardIrq = read.placement.irq;
    // The line that the board path opens is the one that the exports reach,
    // also when a closed channel line left channelActive set (the
    // configuration above still read no source while it was).
    driverState.channelActive = false;
    if (!read.goOn) {
        return 0;
    }
    const DriverSettings settings = ReadDriverSettings();
    driverState.monitorEnabled = settings.monitorEnabled;
    return OpenBoardPath(bitRate, read.board, settings.boardLibraryName.data()) ? 1 : 0;
}

} // namespace

int __cdecl CANOpen(std::uint32_t bitRate)
{
    if (!driverState.registryMode && AcquireChannelLibrary()) {
        driverState.channelActive = true;
        const ChannelOpenOutcome outcome = OpenChannelPath(bitRate);
        if (outcome != ChannelOpenOutcome::noDevice) {
            // The call ends on the channel branch, opened or not: a board held
            // from an earlier board-path open is out of every later call's
            // reach, so it is given up now.
            BoardClose();
            return outcome == ChannelOpenOutcome::opened ? 1 : 0;
        }
        // No device: the board path takes over. The attempt closed any channel
        // line that was still open before it looked for a device, so no use of
        // the channel library is left to keep; the slot is free again.
        driverState.channelActive = false;
        driverState.registryMode = true;
        ReleaseEveryChannelUse();
        return CANOpen(bitRate); // registryMode is set: this runs the board path only
    }
    return OpenBoardLine(bitRate);
}

int __cdecl CANSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data)
{
    if (length > kMaxFrameData || (length > 0 && data == nullptr)) {
        return 0;
    }
    if (driverState.channelActive) {
        return ChannelLineLoaded() && ChannelSend(identifier, length, data) ? 1 : 0;
    }
    return BoardLineLoaded() && BoardSend(identifier, length, data) ? 1 : 0;
}

int __cdecl CANReceive(std::uint32_t* identifier, std::uint32_t* length, std::uint8_t* data,
                       std::uint32_t timeoutMs)
{
    const std::uint32_t startTick = GetTickCount();
    if (identifier == nullptr || length == nullptr || data == nullptr) {
        return 0;
    }
    if (driverState.channelActive) {
        return ChannelLineLoaded() && ChannelReceive(startTick, identifier, length, data, timeoutMs) ? 1 : 0;
    }
    return BoardLineLoaded() && BoardReceive(startTick, identifier, length, data, timeoutMs) ? 1 : 0;
}

int __cdecl CANSetReceiveMask(std::uint32_t identifier)
{
    if (driverState.channelActive) {
        return ChannelLineLoaded() ? 1 : 0; // the channel path has no receive filter
    }
    return BoardLineLoaded() && BoardSetReceiveMask(identifier) ? 1 : 0;
}

int __cdecl CANClose()
{
    if (driverState.channelActive) {
        if (ChannelLineLoaded()) {
            ChannelClose();
        }
        return 1;
    }
    BoardClose(); // without a board library it only forgets the board handle
    return 1;
}
