// The devices that one node process plays, on one port of the simulated bus.
// Each frame from the bus goes to the devices that want its identifier; each
// frame a device sends goes on the bus and to the other devices of the
// process that want it (the bus never hands a port its own frames), so that
// devices in one process hear each other's heartbeats, EMCYs and PDOs as
// devices on a real bus do. What each device wants is looked up in a table
// (device_routes.h), so a frame costs the same however many devices the
// process plays. With wire timing on, a frame that finds the port's transmit
// queue full waits for room: none is dropped and their order is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/can_frame.h"
#include "toolkit/line_buffer.h"
#include "canopen/eds_reader.h"
#include "sim/hub/simhub.h"
#include "sim/node/device_routes.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/virtual_device.h"
#include "sim/node/wanted_identifiers.h"

inline constexpr std::uint32_t kMaxDevices = 127;
inline constexpr std::size_t kMaxNodeIdCount = 128; // node-ids 0 to 127
inline constexpr std::uint32_t kMaxDeliveryDepth = 4; // a device answering a device answering ...
static_assert(kMaxDevices <= DeviceRoutes::kMaxDevices);

// One device of the command line: an EDS or DCF file, or the fixed node
// (empty file), with its node-id.
struct DeviceSpec {
    std::string file;
    std::uint8_t nodeId = 0;
};

// "FILE:N" of --device; the node-id follows the last colon (so that "C:\x.eds:5" works).
bool ParseDeviceSpec(std::string_view text, DeviceSpec& spec, LineBuffer& error);

class DeviceSet {
public:
    // Builds every device; the deviations that the node takes are warnings on
    // standard error (each once), with the line and section. A file that
    // cannot be read or serves no device is an error there, and nothing
    // starts; so is any deviation in the strict reading. The fixed node takes
    // the producer heartbeat time.
    bool Create(std::span<const DeviceSpec> specs, std::uint16_t fixedHeartbeatMs, EdsReading reading = {});

    // The devices' frames go out on the port; the port's acceptance filters
    // follow what the devices listen to (ListenFor).
    void Attach(int port)
    {
        port_ = port;
        ListenFor();
    }
    // Sets the port's filters to the identifiers that the devices act on now,
    // when they changed. Before every send, so that the answer to a write
    // that set up a PDO leaves only once its frames are let in.
    void ListenFor();
    std::span<const std::unique_ptr<VirtualDevice>> Devices() const { return devices_; }
    VirtualDevice* Find(std::uint8_t nodeId) const;

    void PowerOn(std::uint64_t now);
    void Receive(const CanFrame& frame, std::uint64_t now);
    void Tick(std::uint64_t now);
    // How long the loop may wait for a frame before something is due.
    std::uint32_t WaitBudget(std::uint64_t now, std::uint32_t most) const;

    // Sends what a device put in the outbox, and delivers it to the others
    // that want it; the outbox is empty afterwards. Called after every call
    // into a device, even with nothing to send: what the device wants may
    // have changed.
    void Flush(const VirtualDevice* sender, FrameOutbox& out, std::uint64_t now);
    std::uint32_t SendFailures() const { return sendFailures_; }
    // The process's line for the status command: frames sent, waits for room
    // in the transmit queue, frames that could not be sent, processor time.
    void ReportStatus() const;

private:
    void FlushFrom(std::size_t sender, FrameOutbox& out, std::uint64_t now);
    // The frames of one call from the loop (a frame from the bus, a tick, a
    // command) go out together once it is done, in their order: the other
    // ports are woken once for them rather than once for each device.
    void Queue(std::size_t sender, const CanFrame& frame);
    void SendPending();
    // Takes the device's wanted identifiers as they stand now, when they may
    // have changed.
    void Refresh(std::size_t device);
    void Transmit(const SimFrame& frame);

    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    std::array<std::uint8_t, kMaxNodeIdCount> placeOfNode_{}; // node-id to its place in devices_
    DeviceRoutes routes_;
    std::array<std::uint64_t, kMaxNodeIdCount> deadlines_{}; // each device's NextDeadline since its last call
    std::array<std::uint32_t, kMaxNodeIdCount> wantedVersions_{}; // each device's WantedVersion when last taken
    std::array<SimFrame, 2 * FrameOutbox::kCapacity> pending_{}; // as the bus takes them
    std::size_t pendingCount_ = 0;
    DeviceMask pendingSenders_{}; // the devices whose frames are pending
    int port_ = -1;
    FrameOutbox scratch_{};
    // The answers of the devices that a delivery reaches, one outbox for
    // each depth of delivery, reused for every frame.
    std::array<FrameOutbox, kMaxDeliveryDepth> answers_{};
    std::uint32_t depth_ = 0; // deliveries in progress, to stop a loop of answers
    std::uint32_t sent_ = 0;
    std::uint32_t roomWaits_ = 0;    // sends that waited for room in the transmit queue
    std::uint32_t sendFailures_ = 0; // frames that could not be sent
    bool stalled_ = false;           // the queue had no room for a whole wait: no wait until a send goes
    bool filtersStale_ = true;       // a device's wanted identifiers changed since the filters were set
};
