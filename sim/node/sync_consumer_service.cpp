// The SYNC consumer as a device service: a frame to the identifier of 1005h
// (default 080h) is a SYNC for every service, in operational only.
#include <memory>

#include "toolkit/can_frame.h"
#include "sim/node/device_service.h"

namespace {

constexpr std::uint16_t kSyncIndex = 0x1005;
constexpr std::uint32_t kDefaultSyncId = 0x80;
constexpr std::array kWatched{ObjectRange{kSyncIndex, kSyncIndex}};

class SyncConsumerService final : public DeviceService {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override { LoadId(device.Dictionary()); }

    void OnWritten(DeviceContext& device, const ObjectEntry&, WriteOrigin) override { LoadId(device.Dictionary()); }

    void AddWantedIdentifiers(const DeviceContext&, WantedIdentifiers& wanted) const override { wanted.Add(syncId_); }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t>) override
    {
        if (device.State() != NmtState::Operational || id != syncId_) {
            return false;
        }
        device.Sync();
        return true;
    }

private:
    void LoadId(const ObjectDictionary& dictionary)
    {
        syncId_ = static_cast<std::uint32_t>(dictionary.Number(kSyncIndex, 0, kDefaultSyncId)) & kMaxExtendedId;
    }

    std::uint32_t syncId_ = kDefaultSyncId;
};

} // namespace

std::unique_ptr<DeviceService> MakeSyncConsumerService(const ObjectDictionary&)
{
    return std::make_unique<SyncConsumerService>();
}
