// One simulated CANopen device: its object dictionary, SDO server and NMT
// state, with the services that the dictionary's communication objects set
// up (heartbeat, node guarding, heartbeat consumer, EMCY, SYNC, PDOs), and
// what the control commands do to it. It knows nothing of the bus: the node's
// loop hands in every frame and the time, and sends what the device puts in
// the outbox. One process may play many devices.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/can_frame.h"
#include "canopen/nmt.h"
#include "toolkit/line_text.h"
#include "sim/node/emergency.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/heartbeat.h"
#include "sim/node/node_guarding.h"
#include "canopen/object_dictionary.h"
#include "sim/node/pdo.h"
#include "sim/node/sdo_server.h"
#include "sim/node/wanted_identifiers.h"

class VirtualDevice {
public:
    // The dictionary is the device's own, built for its node-id.
    VirtualDevice(std::uint8_t nodeId, ObjectDictionary dictionary);
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    std::uint8_t NodeId() const { return nodeId_; }
    NmtState State() const { return state_; }
    const ObjectDictionary& Dictionary() const { return dictionary_; }

    // Power-on: the boot-up message, then pre-operational.
    void PowerOn(std::uint64_t now, FrameOutbox& out);
    void HandleFrame(const CanFrame& frame, std::uint64_t now, FrameOutbox& out);
    // Whatever is due by now: heartbeat, timeouts, event-driven TPDOs.
    void Tick(std::uint64_t now, FrameOutbox& out);
    // When Tick has something to do next; kNoDeadline for nothing.
    std::uint64_t NextDeadline() const;
    // The identifiers whose frames HandleFrame acts on, as its communication
    // objects stand now.
    void AddWantedIdentifiers(WantedIdentifiers& wanted) const;

    // The control commands. Set writes an object as the device's application
    // does (any access type, held to size and limits); a mapped object fires
    // its event-driven TPDO. Returns false with a message in error.
    bool Set(std::uint16_t index, std::uint8_t subIndex, std::string_view value, std::uint64_t now,
             FrameOutbox& out, LineText& error);
    void RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes, FrameOutbox& out);
    void ClearError(std::uint16_t code, FrameOutbox& out);
    void ClearErrors(FrameOutbox& out);
    // Silent: the device sends nothing and hears nothing, as with its cable
    // pulled; its timers go on.
    void SetSilent(bool silent);
    bool Silent() const { return silent_; }
    void ReportStatus() const;

private:
    enum class BootKind { PowerOn, ResetNode, ResetCommunication };

    void Boot(BootKind kind, std::uint64_t now, FrameOutbox& out);
    void LoadServices(std::uint64_t now);
    void LoadConsumer();
    void LoadGuarding();
    void LoadPdo(std::uint16_t index);
    void EnterState(NmtState next, std::uint64_t now, FrameOutbox& out);
    void HandleNmt(std::span<const std::uint8_t> data, std::uint64_t now, FrameOutbox& out);
    void HandleSdo(std::span<const std::uint8_t> data, std::uint64_t now, FrameOutbox& out);
    void SendSdoReply(const SdoReply& reply, FrameOutbox& out);
    void HandleSync(std::uint64_t now, FrameOutbox& out);
    void HandleRpdo(Rpdo& rpdo, std::span<const std::uint8_t> data, FrameOutbox& out);
    void ReportRpdo(const Rpdo& rpdo, RpdoResult result, std::uint32_t abortCode, FrameOutbox& out);
    void WarnTwin(std::uint32_t id);
    void FireChangedTpdos(std::uint64_t now, FrameOutbox& out);
    void MirrorErrors();
    // Where a service's frames go: nowhere while the device is silent, or
    // for EMCY while it is stopped.
    FrameOutbox& Sink(FrameOutbox& out) { return silent_ ? muted_ : out; }
    FrameOutbox& EmcySink(FrameOutbox& out)
    {
        return state_ == NmtState::Stopped ? muted_ : Sink(out);
    }

    void OnCommunicationWritten(const ObjectEntry& entry, WriteOrigin origin);
    void OnApplicationWritten(const ObjectEntry& entry);

    std::uint8_t nodeId_;
    ObjectDictionary dictionary_;
    NmtState state_ = NmtState::Initialising;
    SdoServer sdo_{};
    HeartbeatProducer heartbeat_{};
    HeartbeatConsumer consumer_{};
    NodeGuarding guarding_{};
    Emergency emcy_{};
    std::uint32_t syncId_ = 0x80;
    std::vector<Tpdo> tpdos_;      // one per TPDO the dictionary has
    std::vector<Rpdo> rpdos_;
    std::vector<char> tpdoChanged_; // a mapped object of the TPDO changed
    bool anyTpdoChanged_ = false;
    std::uint64_t now_ = 0; // of the frame or tick in hand, for the write notifications
    bool silent_ = false;
    bool twinReported_ = false;
    FrameOutbox muted_{};
    std::array<std::uint8_t, kMaxValueSize> setBuffer_{};
};
