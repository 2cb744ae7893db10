// Node guarding as a device service: the guard time (100Ch) and life time
// factor (100Dh), a guarding request (a frame without data to 700h + node-id)
// answered with the state and the toggle bit, and the life guarding event
// (EMCY 8130h) when the master stops asking; the error is taken back when
// the master is back and no watched heartbeat is lost.
#include <memory>

#include "canopen/connection_set.h"
#include "sim/node/device_service.h"
#include "sim/node/emergency.h"
#include "sim/node/node_guarding.h"
#include "sim/node/node_report.h"

namespace {

constexpr std::uint16_t kGuardTimeIndex = 0x100C;
constexpr std::uint16_t kLifeTimeFactorIndex = 0x100D;
constexpr std::array kWatched{ObjectRange{kGuardTimeIndex, kLifeTimeFactorIndex}};

class NodeGuardingService final : public DeviceService {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override
    {
        guarding_ = {}; // the toggle bit starts at 0 again
        Configure(device.Dictionary());
    }

    void OnWritten(DeviceContext& device, const ObjectEntry&, WriteOrigin) override { Configure(device.Dictionary()); }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t> data) override
    {
        if (id != kHeartbeatBase + device.NodeId() || !data.empty()) {
            return false;
        }
        if (GuardingEnabled(guarding_)) {
            bool restored = false;
            const std::uint8_t answer = AnswerGuarding(guarding_, device.State(), device.Now(), restored);
            device.Out().Push(kHeartbeatBase + device.NodeId(), std::span(&answer, 1));
            if (restored) {
                Report(device.NodeId(), "node guarding: the master is back");
                device.ReleaseError(kEmcyHeartbeatError);
            }
        }
        return true;
    }

    void Tick(DeviceContext& device) override
    {
        if (LifeGuardingLost(guarding_, device.Now())) {
            Report(device.NodeId(), "node guarding: no request from the master within %u ms",
                   static_cast<unsigned>(guarding_.guardTimeMs) * guarding_.lifeTimeFactor);
            device.RaiseError(kEmcyHeartbeatError, {});
        }
    }

    std::uint64_t NextDeadline(const DeviceContext&) const override { return guarding_.lifeDeadline; }

    bool HoldsError(std::uint16_t code) const override { return code == kEmcyHeartbeatError && guarding_.lifeLost; }

private:
    void Configure(const ObjectDictionary& dictionary)
    {
        ConfigureGuarding(guarding_, static_cast<std::uint16_t>(dictionary.Number(kGuardTimeIndex, 0)),
                          static_cast<std::uint8_t>(dictionary.Number(kLifeTimeFactorIndex, 0)));
    }

    NodeGuarding guarding_{};
};

} // namespace

std::unique_ptr<DeviceService> MakeNodeGuardingService(const ObjectDictionary&)
{
    return std::make_unique<NodeGuardingService>();
}
