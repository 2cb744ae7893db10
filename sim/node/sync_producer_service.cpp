// The SYNC producer as a device service. A device whose 1005h has bit 30 set
// (the device generates SYNC) sends a SYNC to the identifier of 1005h's bits
// 0-10 every 1006h microseconds (the communication cycle period; 0: none), in
// pre-operational and operational; a stopped device sends none. With 1019h
// (the synchronous counter overflow value) 0 the SYNC carries no data; with
// 2-240 it carries one byte that counts 1, 2, ... up to that value and then
// starts at 1 again. Other values of 1019h are refused (06090030h), and so is
// any write of 1019h while the period is not 0 (08000022h): the counter
// changes only while no SYNC is produced.
//
// The node's clock counts milliseconds: each SYNC goes out at the first
// millisecond at or after its time, so a period that is not a whole number
// of milliseconds holds on average. Each production starts over, with the
// counter at 1 and the first SYNC one period on: at power-on and resets, when
// 1005h, 1006h or 1019h is written, and when a stopped device starts again.
// The device's own synchronous PDOs follow the SYNCs it sends.
#include <memory>

#include "canopen/sdo_abort.h"
#include "sim/node/device_service.h"
#include "sim/node/node_report.h"

namespace {

constexpr std::uint16_t kSyncIndex = 0x1005;
constexpr std::uint16_t kPeriodIndex = 0x1006;
constexpr std::uint16_t kOverflowIndex = 0x1019;
constexpr std::uint32_t kDefaultSyncCobId = 0x80;
constexpr std::uint32_t kProducesSync = 0x40000000; // bit 30 of 1005h
constexpr std::uint32_t kSyncIdMask = 0x7FF;
constexpr std::uint8_t kMinOverflow = 2;
constexpr std::uint8_t kMaxOverflow = 240;
constexpr std::array kWatched{ObjectRange{kSyncIndex, kPeriodIndex}, ObjectRange{kOverflowIndex, kOverflowIndex}};

constexpr bool Producing(NmtState state) { return state == NmtState::PreOperational || state == NmtState::Operational; }

class SyncProducerService final : public DeviceService {
public:
    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override { Start(device); }

    std::uint32_t CheckWrite(const ObjectDictionary& dictionary, const ObjectEntry& entry,
                             std::span<const std::uint8_t> data, WriteOrigin) const override
    {
        if (entry.index != kOverflowIndex) {
            return 0;
        }
        if (dictionary.Number(kPeriodIndex, 0) != 0) {
            return kAbortDeviceState;
        }
        const std::uint8_t overflow = data.empty() ? 0 : data[0];
        return overflow == 0 || (overflow >= kMinOverflow && overflow <= kMaxOverflow) ? 0 : kAbortValueRange;
    }

    void OnWritten(DeviceContext& device, const ObjectEntry&, WriteOrigin) override
    {
        const bool wasProducing = periodUs_ != 0;
        Start(device);
        if (!wasProducing && periodUs_ == 0) {
            return; // a device that produces no SYNC says nothing of it
        }
        if (periodUs_ != 0) {
            Report(device.NodeId(), "SYNC producer: %03X every %u us, counter to %u", static_cast<unsigned>(id_),
                   static_cast<unsigned>(periodUs_), static_cast<unsigned>(overflow_));
        } else {
            Report(device.NodeId(), "SYNC producer: off");
        }
    }

    void OnStateChanged(DeviceContext& device, NmtState before) override
    {
        if (!Producing(before) && Producing(device.State())) {
            Restart(device.Now());
        }
    }

    void Tick(DeviceContext& device) override
    {
        if (periodUs_ == 0 || !Producing(device.State()) || device.Now() * 1000 < nextUs_) {
            return;
        }
        nextUs_ += periodUs_;
        if (nextUs_ <= device.Now() * 1000) { // fell behind: no burst of late SYNCs
            nextUs_ = device.Now() * 1000 + periodUs_;
        }
        if (overflow_ == 0) {
            device.Out().Push(id_, {});
        } else {
            const std::uint8_t counter = counter_;
            device.Out().Push(id_, std::span(&counter, 1));
            counter_ = counter_ == overflow_ ? 1 : static_cast<std::uint8_t>(counter_ + 1);
        }
        device.Sync();
    }

    std::uint64_t NextDeadline(const DeviceContext& device) const override
    {
        if (periodUs_ == 0 || !Producing(device.State())) {
            return kNoDeadline;
        }
        return (nextUs_ + 999) / 1000;
    }

private:
    void Start(DeviceContext& device)
    {
        const ObjectDictionary& dictionary = device.Dictionary();
        const auto cobId = static_cast<std::uint32_t>(dictionary.Number(kSyncIndex, 0, kDefaultSyncCobId));
        id_ = cobId & kSyncIdMask;
        periodUs_ = (cobId & kProducesSync) != 0 ? static_cast<std::uint32_t>(dictionary.Number(kPeriodIndex, 0)) : 0;
        const auto overflow = static_cast<std::uint8_t>(dictionary.Number(kOverflowIndex, 0));
        overflow_ = overflow >= kMinOverflow && overflow <= kMaxOverflow ? overflow : 0;
        Restart(device.Now());
    }

    void Restart(std::uint64_t nowMs)
    {
        counter_ = 1;
        nextUs_ = nowMs * 1000 + periodUs_;
    }

    std::uint32_t id_ = kDefaultSyncCobId;
    std::uint32_t periodUs_ = 0; // 0: this device produces no SYNC
    std::uint8_t overflow_ = 0;  // 0: no counter
    std::uint8_t counter_ = 1;
    std::uint64_t nextUs_ = 0;
};

} // namespace

std::unique_ptr<DeviceService> MakeSyncProducerService(const ObjectDictionary&)
{
    return std::make_unique<SyncProducerService>();
}
