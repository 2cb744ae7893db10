// The PDOs as a device service: the TPDOs and RPDOs the dictionary has
// (1400h-1BFFh), loaded again when their parameters are written, and held
// to the procedure of pdo_parameters.h; received RPDOs, TPDOs on SYNC, on
// events (a mapped object of 2000h-FFFFh changed) and on their timers, in
// operational only.
#include <algorithm>
#include <memory>
#include <vector>

#include "canopen/sdo_abort.h"
#include "sim/node/device_service.h"
#include "sim/node/emergency.h"
#include "sim/node/node_report.h"
#include "sim/node/pdo.h"
#include "sim/node/pdo_parameters.h"

namespace {

constexpr std::uint16_t kApplicationFirst = 0x2000;
constexpr std::uint16_t kApplicationLast = 0xFFFF;
constexpr std::array kWatched{ObjectRange{kRpdoCommunicationFirst, kPdoParametersLast},
                              ObjectRange{kApplicationFirst, kApplicationLast}};

class PdoService final : public DeviceService {
public:
    explicit PdoService(const ObjectDictionary& dictionary)
    {
        for (std::uint16_t n = 0; n < kPdoCountPerDirection; ++n) {
            if (dictionary.HasObject(static_cast<std::uint16_t>(kTpdoCommunicationFirst + n))) {
                tpdos_.emplace_back().number = static_cast<std::uint16_t>(n + 1);
            }
            if (dictionary.HasObject(static_cast<std::uint16_t>(kRpdoCommunicationFirst + n))) {
                rpdos_.emplace_back().number = static_cast<std::uint16_t>(n + 1);
            }
        }
        tpdoChanged_.assign(tpdos_.size(), 0);
    }

    std::span<const ObjectRange> WatchedObjects() const override { return kWatched; }

    void Load(DeviceContext& device) override
    {
        for (Tpdo& tpdo : tpdos_) {
            LoadTpdo(device.Dictionary(), static_cast<std::uint16_t>(tpdo.number - 1), tpdo);
            RestartTpdo(tpdo, device.Now());
        }
        for (Rpdo& rpdo : rpdos_) {
            LoadRpdo(device.Dictionary(), static_cast<std::uint16_t>(rpdo.number - 1), rpdo);
        }
    }

    std::uint32_t CheckWrite(const ObjectDictionary& dictionary, const ObjectEntry& entry,
                             std::span<const std::uint8_t> data, WriteOrigin) const override
    {
        return entry.index <= kPdoParametersLast ? CheckPdoParameterWrite(dictionary, entry, data) : 0;
    }

    void OnWritten(DeviceContext& device, const ObjectEntry& entry, WriteOrigin) override
    {
        if (entry.index >= kApplicationFirst) {
            MarkChanged(entry);
        } else {
            Reload(device, entry.index);
        }
    }

    void AddWantedIdentifiers(const DeviceContext&, WantedIdentifiers& wanted) const override
    {
        for (const Rpdo& rpdo : rpdos_) {
            if (PdoExists(rpdo.cobId)) {
                wanted.Add(PdoCanId(rpdo.cobId));
            }
        }
    }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t> data) override
    {
        if (device.State() != NmtState::Operational) {
            return false;
        }
        bool mine = false;
        for (Rpdo& rpdo : rpdos_) {
            if (PdoExists(rpdo.cobId) && PdoCanId(rpdo.cobId) == id) {
                std::uint32_t abortCode = 0;
                ReportRpdo(device, rpdo, RpdoReceive(rpdo, device.Dictionary(), data, abortCode), abortCode);
                mine = true;
            }
        }
        FireChanged(device);
        return mine;
    }

    void OnStateChanged(DeviceContext& device, NmtState before) override
    {
        const NmtState next = device.State();
        if (next == NmtState::Operational && before != NmtState::Operational) {
            // Event-driven TPDOs go out once on entering operational; the cycles start over.
            for (Tpdo& tpdo : tpdos_) {
                RestartTpdo(tpdo, device.Now());
                TpdoEvent(tpdo, device.Dictionary(), device.Now(), device.Out());
                if (tpdo.type == 0) {
                    tpdo.eventPending = false;
                }
            }
        }
        if (next != NmtState::Operational) {
            for (Rpdo& rpdo : rpdos_) {
                rpdo.holding = false;
            }
        }
    }

    void OnSync(DeviceContext& device) override
    {
        for (Rpdo& rpdo : rpdos_) {
            std::uint32_t abortCode = 0;
            const RpdoResult result = RpdoSync(rpdo, device.Dictionary(), abortCode);
            if (result != RpdoResult::Idle) {
                ReportRpdo(device, rpdo, result, abortCode);
            }
        }
        FireChanged(device);
        for (Tpdo& tpdo : tpdos_) {
            TpdoSync(tpdo, device.Dictionary(), device.Now(), device.Out());
        }
    }

    void OnDeviceWrite(DeviceContext& device) override { FireChanged(device); }

    void Tick(DeviceContext& device) override
    {
        if (device.State() == NmtState::Operational) {
            for (Tpdo& tpdo : tpdos_) {
                TpdoTick(tpdo, device.Dictionary(), device.Now(), device.Out());
            }
        }
    }

    std::uint64_t NextDeadline(const DeviceContext& device) const override
    {
        std::uint64_t next = kNoDeadline;
        if (device.State() == NmtState::Operational) {
            for (const Tpdo& tpdo : tpdos_) {
                next = std::min(next, TpdoDeadline(tpdo));
            }
        }
        return next;
    }

    void AddStatus(LineBuffer& status) const override
    {
        std::uint32_t sent = 0;
        for (const Tpdo& tpdo : tpdos_) {
            sent += tpdo.sent;
        }
        std::uint32_t received = 0;
        for (const Rpdo& rpdo : rpdos_) {
            received += rpdo.received;
        }
        status.Format(", %u TPDOs sent, %u RPDOs received", static_cast<unsigned>(sent),
                      static_cast<unsigned>(received));
    }

private:
    void Reload(DeviceContext& device, std::uint16_t index)
    {
        PdoParameter parameter;
        if (!PdoParameterOf(index, parameter)) {
            return;
        }
        const auto number = static_cast<std::uint16_t>(parameter.number + 1);
        if (parameter.direction == PdoDirection::Transmit) {
            for (Tpdo& tpdo : tpdos_) {
                if (tpdo.number == number) {
                    LoadTpdo(device.Dictionary(), parameter.number, tpdo);
                    RestartTpdo(tpdo, device.Now());
                }
            }
        } else {
            for (Rpdo& rpdo : rpdos_) {
                if (rpdo.number == number) {
                    LoadRpdo(device.Dictionary(), parameter.number, rpdo);
                }
            }
        }
    }

    void MarkChanged(const ObjectEntry& entry)
    {
        for (std::size_t i = 0; i < tpdos_.size(); ++i) {
            if (TpdoMaps(tpdos_[i], entry.index, entry.subIndex)) {
                tpdoChanged_[i] = 1;
                anyChanged_ = true;
            }
        }
    }

    void FireChanged(DeviceContext& device)
    {
        if (!anyChanged_) {
            return;
        }
        anyChanged_ = false;
        for (std::size_t i = 0; i < tpdos_.size(); ++i) {
            if (tpdoChanged_[i] != 0) {
                tpdoChanged_[i] = 0;
                if (device.State() == NmtState::Operational) {
                    TpdoEvent(tpdos_[i], device.Dictionary(), device.Now(), device.Out());
                }
            }
        }
    }

    static void ReportRpdo(DeviceContext& device, const Rpdo& rpdo, RpdoResult result, std::uint32_t abortCode)
    {
        switch (result) {
        case RpdoResult::Written:
            Report(device.NodeId(), "RPDO %u: %u bytes written", static_cast<unsigned>(rpdo.number),
                   static_cast<unsigned>(rpdo.mapping.length));
            break;
        case RpdoResult::Held:
            break; // written at the next SYNC
        case RpdoResult::TooShort:
            Report(device.NodeId(), "RPDO %u: too short for its %u mapped bytes, not processed",
                   static_cast<unsigned>(rpdo.number), static_cast<unsigned>(rpdo.mapping.length));
            device.RaiseError(kEmcyPdoLength, {});
            break;
        case RpdoResult::Refused:
            Report(device.NodeId(), "RPDO %u: a value was refused: %08X (%s)", static_cast<unsigned>(rpdo.number),
                   static_cast<unsigned>(abortCode), SdoAbortText(abortCode));
            break;
        case RpdoResult::Idle:
            break;
        }
    }

    std::vector<Tpdo> tpdos_; // one per TPDO the dictionary has
    std::vector<Rpdo> rpdos_;
    std::vector<char> tpdoChanged_; // a mapped object of the TPDO changed
    bool anyChanged_ = false;
};

} // namespace

std::unique_ptr<DeviceService> MakePdoService(const ObjectDictionary& dictionary)
{
    return std::make_unique<PdoService>(dictionary);
}
