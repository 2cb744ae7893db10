// The devices that one node process plays, on one port of the simulated bus.
// Each frame from the bus goes to every device; each frame a device sends goes
// on the bus and to the other devices of the process (the bus never hands a
// port its own frames), so that devices in one process hear each other's
// heartbeats, EMCYs and PDOs as devices on a real bus do.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/can_frame.h"
#include "toolkit/line_buffer.h"
#include "canopen/eds_reader.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/virtual_device.h"
#include "sim/node/wanted_identifiers.h"

inline constexpr std::uint32_t kMaxDevices = 127;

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

    // Sends what a device put in the outbox, and delivers it to the others.
    void Flush(const VirtualDevice* sender, FrameOutbox& out, std::uint64_t now);
    std::uint32_t SendFailures() const { return sendFailures_; }

private:
    void Transmit(const CanFrame& frame);

    std::vector<std::unique_ptr<VirtualDevice>> devices_;
    int port_ = -1;
    FrameOutbox scratch_{};
    std::uint32_t sendFailures_ = 0;
    std::uint32_t depth_ = 0; // deliveries in progress, to stop a loop of answers
    WantedIdentifiers listening_{}; // what the port's filters let in
    bool filtered_ = false;         // the filters were set at least once
};
