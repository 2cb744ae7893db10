// The emergency producer as a device service: it keeps the device's errors
// (DeviceErrors), sends their EMCYs to the COB-ID of 1014h (none while the
// device is stopped), mirrors the error register into 1001h and the history
// into 1003h, and empties the history when an SDO client writes 0 to 1003h
// sub-index 0 (any other value is refused).
#include <algorithm>
#include <memory>

#include "canopen/sdo_abort.h"
#include "sim/node/device_service.h"
#include "sim/node/emergency.h"
#include "sim/node/node_report.h"

namespace {

// Holds the error state of one device and takes a change through fixed steps: update the state,
// send through the outbox that Sink picks, copy the result into the object dictionary with Mirror,
// then report. The state held here is the master and the dictionary entries follow it. Load comes
// first, since it resets the state and fetches the COB-ID that later frames use.
constexpr std::uint16_t kErrorRegisterIndex = 0x1001;
constexpr std::uint16_t kErrorHistoryIndex = 0x1003;
constexpr std::uint16_t kEmcyIndex = 0x1014;
constexpr std::uint32_t kEmcyBase = 0x80;
constexpr std::array kWatched{ObjectRange{kErrorHistoryIndex, kErrorHistoryIndex}, ObjectRange{kEmcyIndex, kEmcyIndex}};

class EmergencyService final : public DeviceService, public DeviceErrors {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override
    {
        // Drops present errors and the history. It also puts the COB-ID back to its initial value,
        // so LoadCobId has to come after it.
        emcy_ = {};
        LoadCobId(device);
    }

    std::uint32_t CheckWrite(const ObjectDictionary&, const ObjectEntry& entry, std::span<const std::uint8_t> data,
                             WriteOrigin origin) const override
    {
        // The history takes only 0 from outside: it empties it.
        const bool emptying = std::all_of(data.begin(), data.end(), [](std::uint8_t byte) { return byte == 0; });
        // Empty data passes as zero, because all_of is true for an empty range. Writes to other
        // sub-indices or from another origin get 0, which means no objection from this service.
        return entry.index == kErrorHistoryIndex && origin == WriteOrigin::Sdo && entry.subIndex == 0 && !emptying
                   ? kAbortValueRange
                   : 0;
    }

    void OnWritten(DeviceContext& device, const ObjectEntry& entry, WriteOrigin origin) override
    {
        if (entry.index == kEmcyIndex) {
            LoadCobId(device);
        } else if (origin == WriteOrigin::Sdo && entry.subIndex == 0) {
            // The value is not looked at again, since CheckWrite refuses anything but zero for
            // this sub-index and origin.
            ClearErrorHistory(emcy_);
            Mirror(device.Dictionary());
            Report(device.NodeId(), "error history cleared");
        }
    }

    DeviceErrors* Errors() override { return this; }

    void Raise(DeviceContext& device, std::uint16_t code, std::span<const std::uint8_t> bytes) override
    {
        RaiseEmergency(emcy_, code, bytes, Sink(device));
        // Has to follow RaiseEmergency, or the dictionary would get the register and history from
        // before this error.
        Mirror(device.Dictionary());
        Report(device.NodeId(), "EMCY %04X raised, error register %02X", static_cast<unsigned>(code),
               static_cast<unsigned>(emcy_.errorRegister));
    }

    void Clear(DeviceContext& device, std::uint16_t code) override
    {
        // Without this test, clearing an error that is not present would still rewrite the objects
        // and report a change.
        if (!EmergencyActive(emcy_, code)) {
            return;
        }
        ClearEmergency(emcy_, code, Sink(device));
        Mirror(device.Dictionary());
        Report(device.NodeId(), "EMCY %04X cleared, error register %02X", static_cast<unsigned>(code),
               static_cast<unsigned>(emcy_.errorRegister));
    }

    void ClearAll(DeviceContext& device) override
    {
        ClearAllEmergencies(emcy_, Sink(device));
        Mirror(device.Dictionary());
        Report(device.NodeId(), "EMCY errors cleared, error register 00");
    }

    void AddStatus(LineBuffer& status) const override
    {
        status.Format(", error register %02X, %u errors present, %u in the history",
                      static_cast<unsigned>(emcy_.errorRegister), static_cast<unsigned>(emcy_.activeCount),
                      static_cast<unsigned>(emcy_.historyCount));
    }

private:
    // Picked anew for each call, because the NMT state can change between errors. Stopping diverts
    // only the frame: the list, the register and the history are updated as usual.
    static FrameOutbox& Sink(DeviceContext& device)
    {
        return device.State() == NmtState::Stopped ? device.Nowhere() : device.Out();
    }

    void LoadCobId(DeviceContext& device)
    {
        // For node 5 the sum is 85h, the identifier CANopen predefines for its EMCY. Bit 31 is
        // kept in cobId, where SendEmcy tests it.
        emcy_.cobId = static_cast<std::uint32_t>(device.Dictionary().Number(kEmcyIndex, 0, kEmcyBase + device.NodeId()));
    }

    // Goes through all eight history slots, not just those in use, so that an emptied history
    // overwrites old entries with 0. Slot 0 goes to sub-index 1, slot 7 to sub-index 8;
    // sub-indices the dictionary lacks are skipped.
    void Mirror(ObjectDictionary& dictionary) const
    {
        dictionary.WriteNumber(kErrorRegisterIndex, 0, emcy_.errorRegister);
        if (dictionary.HasObject(kErrorHistoryIndex)) {
            for (std::uint8_t i = 0; i < kErrorHistoryDepth; ++i) {
                if (dictionary.Find(kErrorHistoryIndex, static_cast<std::uint8_t>(i + 1)) != nullptr) {
                    dictionary.WriteNumber(kErrorHistoryIndex, static_cast<std::uint8_t>(i + 1), emcy_.history[i]);
                }
            }
            dictionary.WriteNumber(kErrorHistoryIndex, 0, emcy_.historyCount);
        }
    }

    Emergency emcy_{};
};

} // namespace

std::unique_ptr<DeviceService> MakeEmergencyService(const ObjectDictionary&)
{
    return std::make_unique<EmergencyService>();
}
