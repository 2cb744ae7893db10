// The heartbeat consumer as a device service: the nodes that 1016h watches,
// each lost (EMCY 8130h with its node-id) when its heartbeat stays away for
// its time, and back with its next heartbeat; the error is taken back once
// no watched node is lost and node guarding has its master.
#include <algorithm>
#include <memory>

#include "canopen/connection_set.h"
#include "sim/node/device_service.h"
#include "sim/node/emergency.h"
#include "sim/node/heartbeat.h"
#include "sim/node/node_report.h"

namespace {

// Feeds heartbeats from the bus and the passing of time into the consumer's list, and turns its
// answers into reports and errors. HandleFrame arms or revives a node, Tick raises the error for
// those that ran out, and NextDeadline gives the earliest time at which that can happen. One error
// code serves all watched nodes, so HoldsError says whether any of them still needs it.
constexpr std::uint16_t kConsumerIndex = 0x1016;
constexpr std::array kWatched{ObjectRange{kConsumerIndex, kConsumerIndex}};

class HeartbeatConsumerService final : public DeviceService {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override { Configure(device.Dictionary()); }

    void OnWritten(DeviceContext& device, const ObjectEntry&, WriteOrigin) override { Configure(device.Dictionary()); }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t> data) override
    {
        // Takes the identifiers of node-ids 1 up to kMaxNodeId, except the device's own, which is
        // left to others.
        if (id <= kHeartbeatBase || id > kHeartbeatBase + kMaxNodeId || id == kHeartbeatBase + device.NodeId()) {
            return false;
        }
        // A frame without data is a guarding request, not a sign of life, so it does not arm the
        // node; it still counts as handled.
        if (!data.empty()) {
            const auto other = static_cast<std::uint8_t>(id - kHeartbeatBase);
            if (ConsumerHeard(consumer_, other, device.Now()) != nullptr) {
                Report(device.NodeId(), "heartbeat of node %u is back", static_cast<unsigned>(other));
                // ConsumerHeard has already unmarked this node, so HoldsError is true from here on
                // only if another one is lost.
                device.ReleaseError(kEmcyHeartbeatError);
            }
        }
        return true;
    }

    void Tick(DeviceContext& device) override
    {
        // Ends because ConsumerTimedOut marks each node it returns as lost and takes its deadline
        // away. Several nodes that ran out together each get their own report and error.
        while (const WatchedNode* lost = ConsumerTimedOut(consumer_, device.Now())) {
            Report(device.NodeId(), "heartbeat of node %u lost: none within %u ms",
                   static_cast<unsigned>(lost->nodeId), static_cast<unsigned>(lost->timeMs));
            const std::uint8_t which = lost->nodeId;
            // The node-id is the only manufacturer byte, which tells apart errors that share one
            // code.
            device.RaiseError(kEmcyHeartbeatError, std::span(&which, 1));
        }
    }

    std::uint64_t NextDeadline(const DeviceContext&) const override { return ConsumerDeadline(consumer_); }

    bool HoldsError(std::uint16_t code) const override
    {
        return code == kEmcyHeartbeatError && ConsumerLostAny(consumer_);
    }

    void AddStatus(LineBuffer& status) const override
    {
        status.Append(", lost nodes:");
        bool any = false;
        for (std::uint8_t i = 0; i < consumer_.count; ++i) {
            if (consumer_.nodes[i].lost) {
                status.Format(" %u", static_cast<unsigned>(consumer_.nodes[i].nodeId));
                any = true;
            }
        }
        if (!any) {
            status.Append(" none");
        }
    }

private:
    void Configure(const ObjectDictionary& dictionary)
    {
        std::array<std::uint32_t, kMaxConsumerEntries> entries{};
        // Limited before it is narrowed: a sub-index 0 of 256 would otherwise become 0. The limit
        // also keeps i + 1 within sub-indices 1 to 127.
        const auto count = static_cast<std::uint8_t>(
            std::min<std::uint64_t>(dictionary.Number(kConsumerIndex, 0), kMaxConsumerEntries));
        for (std::uint8_t i = 0; i < count; ++i) {
            entries[i] =
                static_cast<std::uint32_t>(dictionary.Number(kConsumerIndex, static_cast<std::uint8_t>(i + 1)));
        }
        ConfigureConsumer(consumer_, entries.data(), count);
    }

    HeartbeatConsumer consumer_{};
};

} // namespace

std::unique_ptr<DeviceService> MakeHeartbeatConsumerService(const ObjectDictionary&)
{
    return std::make_unique<HeartbeatConsumerService>();
}
