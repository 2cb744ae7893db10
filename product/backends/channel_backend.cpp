// The channel back-end: the open sequence through vcinpl.dll, send, receive and
// close on its channel.
#include "backends/channel_backend.h"

#include <windows.h>

#include <cstring>

#include "backends/channel_bit_timing.h"
#include "core/driver_state.h"
#include "core/library_slot.h"
#include "interfaces/can_frame_limit.h"
#include "interfaces/channel_interface.h"
#include "interfaces/entry_table.h"

namespace {

// ChannelApi: looked up afresh at every channel attempt. It keeps its entries
// after the library is released; they are called only while the slot holds
// the channel library.
constinit EntryTable<ChannelEntry, kChannelEntryNames.size()> channelApi{};

constexpr std::uint32_t kCanLine = 0;
constexpr std::uint8_t kControllerMode = 1;
constexpr std::uint16_t kRxFifoSize = 100;
constexpr std::uint16_t kRxThreshold = 50;
constexpr std::uint16_t kTxFifoSize = 100;
constexpr std::uint16_t kTxThreshold = 50;
constexpr std::uint32_t kReadWaitMs = 1;

bool AllCalledEntriesPresent()
{
    for (std::size_t i = 0; i < kChannelEntryNames.size(); ++i) {
        const auto entry = static_cast<ChannelEntry>(i);
        if (IsCalledChannelEntry(entry) && !channelApi.Has(entry)) {
            return false;
        }
    }
    return true;
}

// Closes device, controller and channel, in this order. A null entry is
// skipped: nothing is ever called through a null address.
void CloseChannelObjects(VciHandle device, VciHandle control, VciHandle channel)
{
    if (const auto close = channelApi.Get<VciDeviceCloseFn>(ChannelEntry::vciDeviceClose)) {
        close(device);
    }
    if (const auto close = channelApi.Get<CanControlCloseFn>(ChannelEntry::canControlClose)) {
        close(control);
    }
    if (const auto close = channelApi.Get<CanChannelCloseFn>(ChannelEntry::canChannelClose)) {
        close(channel);
    }
}

// What one attempt has opened so far, closed again when the attempt fails.
struct ChannelAttempt {
    VciHandle device = nullptr;
    VciHandle control = nullptr;
    VciHandle channel = nullptr;

    ChannelOpenOutcome Fail() const
    {
        if (channel != nullptr) {
            channelApi.Get<CanChannelCloseFn>(ChannelEntry::canChannelClose)(channel);
        }
        if (control != nullptr) {
            channelApi.Get<CanControlCloseFn>(ChannelEntry::canControlClose)(control);
        }
        if (device != nullptr) {
            channelApi.Get<VciDeviceCloseFn>(ChannelEntry::vciDeviceClose)(device);
        }
        return ChannelOpenOutcome::failed;
    }
};

} // namespace

ChannelOpenOutcome OpenChannelPath(std::uint32_t bitRate)
{
    channelApi.LookUp(librarySlot.module, kChannelEntryNames);
    if (!AllCalledEntriesPresent()) {
        return ChannelOpenOutcome::failed;
    }

    // A line that is still open from an earlier attempt is closed first.
    if (driverState.deviceHandle != nullptr || driverState.controlHandle != nullptr ||
        driverState.channelHandle != nullptr) {
        CloseChannelObjects(driverState.deviceHandle, driverState.controlHandle, driverState.channelHandle);
        driverState.deviceHandle = nullptr;
        driverState.controlHandle = nullptr;
        driverState.channelHandle = nullptr;
    }

    if (channelApi.Get<VciInitializeFn>(ChannelEntry::vciInitialize)() != 0) {
        return ChannelOpenOutcome::failed;
    }
    VciHandle enumerator = nullptr;
    if (channelApi.Get<VciEnumDeviceOpenFn>(ChannelEntry::vciEnumDeviceOpen)(&enumerator) != 0) {
        return ChannelOpenOutcome::failed;
    }
    DeviceInfo device{};
    const VciResult next = channelApi.Get<VciEnumDeviceNextFn>(ChannelEntry::vciEnumDeviceNext)(enumerator, &device);
    channelApi.Get<VciEnumDeviceCloseFn>(ChannelEntry::vciEnumDeviceClose)(enumerator);
    if (next != 0) {
        return ChannelOpenOutcome::noDevice;
    }

    ChannelAttempt attempt;
    if (channelApi.Get<VciDeviceOpenFn>(ChannelEntry::vciDeviceOpen)(device.deviceId, &attempt.device) != 0) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanControlOpenFn>(ChannelEntry::canControlOpen)(attempt.device, kCanLine,
                                                                       &attempt.control) != 0) {
        return attempt.Fail();
    }
    const ChannelBitTimingRow* timing = LookupChannelBitTiming(bitRate);
    if (timing == nullptr) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanControlInitializeFn>(ChannelEntry::canControlInitialize)(attempt.control, kControllerMode,
                                                                                   timing->bt0, timing->bt1) != 0) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanControlStartFn>(ChannelEntry::canControlStart)(attempt.control, TRUE) != 0) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanChannelOpenFn>(ChannelEntry::canChannelOpen)(attempt.device, kCanLine, FALSE,
                                                                       &attempt.channel) != 0) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanChannelInitializeFn>(ChannelEntry::canChannelInitialize)(
            attempt.channel, kRxFifoSize, kRxThreshold, kTxFifoSize, kTxThreshold) != 0) {
        return attempt.Fail();
    }
    if (channelApi.Get<CanChannelActivateFn>(ChannelEntry::canChannelActivate)(attempt.channel, TRUE) != 0) {
        return attempt.Fail();
    }

    driverState.channelHandle = attempt.channel;
    driverState.deviceHandle = attempt.device;
    driverState.controlHandle = attempt.control;
    return ChannelOpenOutcome::opened;
}

bool ChannelSend(std::uint32_t identifier, std::uint32_t length, const std::uint8_t* data)
{
    const auto post = channelApi.Get<CanChannelPostMessageFn>(ChannelEntry::canChannelPostMessage);
    if (post == nullptr) {
        return false;
    }
    ChannelMessage message{};
    message.identifier = identifier;
    message.info = (length & kChannelDlcMask) << kChannelDlcShift; // message type 0
    if (length > 0) {
        std::memcpy(message.data, data, length);
    }
    return post(driverState.channelHandle, &message) == 0;
}

bool ChannelReceive(std::uint32_t startTick, const std::uint32_t* identifier, std::uint32_t* length,
                    std::uint8_t* data, std::uint32_t timeoutMs)
{
    // No channel is open (none yet, or the attempt failed): there is nothing
    // to wait on, and polling a null handle would only spin until the timeout.
    if (driverState.channelHandle == nullptr) {
        return false;
    }
    const auto read = channelApi.Get<CanChannelReadMessageFn>(ChannelEntry::canChannelReadMessage);
    if (read == nullptr) {
        return false;
    }
    const std::uint32_t wanted = *identifier;
    std::uint32_t elapsed = 0;
    while (elapsed <= timeoutMs) {
        ChannelMessage message{};
        const VciResult result = read(driverState.channelHandle, kReadWaitMs, &message);
        elapsed = GetTickCount() - startTick;
        // Only a data message is a frame. Info, status, error and timer
        // messages share the queue, whatever their identifier field says:
        // they are read and dropped like frames of other identifiers.
        if (result != 0 || (message.info & kChannelTypeMask) != kChannelTypeData || message.identifier != wanted) {
            continue;
        }
        const std::uint32_t dlc = (message.info >> kChannelDlcShift) & kChannelDlcMask;
        *length = dlc;
        std::memcpy(data, message.data, dlc < kMaxFrameData ? dlc : kMaxFrameData);
        return true;
    }
    return false;
}

void ChannelClose()
{
    CloseChannelObjects(driverState.deviceHandle, driverState.controlHandle, driverState.channelHandle);
    driverState.deviceHandle = nullptr;
    driverState.channelHandle = nullptr;
    driverState.controlHandle = nullptr;
    ReleaseChannelLibrary();
}
