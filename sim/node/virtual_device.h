// One simulated CANopen device: its object dictionary, its NMT state and the
// services that its communication objects set up (device_services.cpp lists
// them: SDO server, heartbeat, EMCY, heartbeat consumer, node guarding, SYNC,
// PDOs), and what the control commands do to it. The device itself boots,
// follows NMT commands and hands every other frame, every tick and every
// write of a watched object to its services through the seam of
// device_service.h. It knows nothing of the bus: the node's loop hands in
// every frame and the time, and sends what the device puts in the outbox.
// One process may play many devices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/can_frame.h"
#include "toolkit/line_buffer.h"
#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "sim/node/device_service.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/wanted_identifiers.h"

class VirtualDevice final : private DeviceContext {
public:
    // The dictionary is the device's own, built for its node-id.
    VirtualDevice(std::uint8_t nodeId, ObjectDictionary dictionary);
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;
    ~VirtualDevice();

    std::uint8_t NodeId() const override { return nodeId_; }
    NmtState State() const override { return state_; }
    const ObjectDictionary& Dictionary() const override { return dictionary_; }
    ObjectDictionary& Dictionary() override { return dictionary_; }

    // Power-on: the boot-up message, then pre-operational.
    void PowerOn(std::uint64_t now, FrameOutbox& out);
    void HandleFrame(const CanFrame& frame, std::uint64_t now, FrameOutbox& out);
    // Whatever is due by now: heartbeat, timeouts, SYNC, event-driven TPDOs.
    void Tick(std::uint64_t now, FrameOutbox& out);
    // The frames of the last call went on the bus only at `at`, later than
    // the call's time: the services' timeouts for their answers run from there.
    void FramesSent(std::uint64_t at);
    // When Tick has something to do next; kNoDeadline for nothing.
    std::uint64_t NextDeadline() const;
    // The identifiers whose frames HandleFrame acts on, as its communication
    // objects stand now.
    void AddWantedIdentifiers(WantedIdentifiers& wanted) const;
    // Changes whenever what AddWantedIdentifiers gives may have changed: at a
    // boot, a change of the NMT state, a write of a watched object.
    std::uint32_t WantedVersion() const { return wantedVersion_; }

    // The control commands. Set writes an object as the device's application
    // does (any access type, held to size and limits); a mapped object fires
    // its event-driven TPDO. Returns false with a message in error.
    bool Set(std::uint16_t index, std::uint8_t subIndex, std::string_view value, std::uint64_t now,
             FrameOutbox& out, LineBuffer& error);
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
    class Call;

    void Boot(BootKind kind);
    void HandleNmt(std::span<const std::uint8_t> data);
    void EnterState(NmtState next);

    // What the services see of the device.
    std::uint64_t Now() const override { return now_; }
    std::uint8_t FrameDlc() const override { return frameDlc_; }
    FrameOutbox& Out() override { return silent_ ? muted_ : *out_; }
    FrameOutbox& Nowhere() override { return muted_; }
    void RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes) override;
    void ReleaseError(std::uint16_t code) override;
    void Sync() override;
    void WarnTwin(std::uint32_t id) override;

    std::uint8_t nodeId_;
    ObjectDictionary dictionary_;
    NmtState state_ = NmtState::Initialising;
    std::vector<std::unique_ptr<DeviceService>> services_;
    DeviceErrors* errors_ = nullptr; // the service that keeps the errors
    std::uint64_t now_ = 0;          // of the frame, tick or command in hand
    std::uint8_t frameDlc_ = 0;      // of the frame in hand
    FrameOutbox* out_;               // of the frame, tick or command in hand; muted_ between them
    bool silent_ = false;
    bool twinReported_ = false;
    std::uint32_t wantedVersion_ = 1;
    FrameOutbox muted_{};
    std::array<std::uint8_t, kMaxValueSize> setBuffer_{};
};
