// The heartbeat producer as a device service: the NMT state to 700h + node-id
// every 1017h milliseconds (0: none), restarted when 1017h is written. A
// heartbeat from the bus with this node-id means another node has it.
#include <memory>

#include "canopen/connection_set.h"
#include "sim/node/device_service.h"
#include "sim/node/heartbeat.h"
#include "sim/node/node_report.h"

namespace {

constexpr std::uint16_t kProducerIndex = 0x1017;
constexpr std::array kWatched{ObjectRange{kProducerIndex, kProducerIndex}};

class HeartbeatService final : public DeviceService {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override { Start(device); }

    void OnWritten(DeviceContext& device, const ObjectEntry&, WriteOrigin) override
    {
        Start(device);
        Report(device.NodeId(), "heartbeat %u ms", static_cast<unsigned>(producer_.periodMs));
    }

    void AddWantedIdentifiers(const DeviceContext&, WantedIdentifiers& wanted) const override
    {
        // The 128 identifiers of the function code: guarding, another node
        // with this node-id, the heartbeats the device consumes.
        wanted.Add(kHeartbeatBase, 0xFFFFFF80u);
    }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t> data) override
    {
        if (id != kHeartbeatBase + device.NodeId() || data.empty()) {
            return false; // a frame without data is a guarding request
        }
        device.WarnTwin(id);
        return true;
    }

    void Tick(DeviceContext& device) override
    {
        if (HeartbeatDue(producer_, device.Now())) {
            const auto state = static_cast<std::uint8_t>(device.State());
            device.Out().Push(kHeartbeatBase + device.NodeId(), std::span(&state, 1));
        }
    }

    std::uint64_t NextDeadline(const DeviceContext&) const override { return producer_.next; }

    void AddStatus(LineBuffer& status) const override
    {
        status.Format(", heartbeat %u ms", static_cast<unsigned>(producer_.periodMs));
    }

private:
    void Start(DeviceContext& device)
    {
        StartHeartbeat(producer_, static_cast<std::uint16_t>(device.Dictionary().Number(kProducerIndex, 0)),
                       device.Now());
    }

    HeartbeatProducer producer_{};
};

} // namespace

std::unique_ptr<DeviceService> MakeHeartbeatService(const ObjectDictionary&)
{
    return std::make_unique<HeartbeatService>();
}
