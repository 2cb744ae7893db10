// The seam between a simulated device and its services. A service (the SDO
// server, heartbeat, node guarding, EMCY, SYNC, PDOs) says what it loads from
// the object dictionary, which objects it checks and follows when they are
// written, which identifiers it wants, how it handles a frame and when its
// timer is due; the device calls every service in the order of the list in
// device_services.cpp and knows none of them by name. The device itself keeps
// only the NMT state machine, the boot and the control commands.
//
// A service talks back through DeviceContext: the device's node-id, NMT state,
// dictionary and time, where frames go, the errors it raises, a SYNC to pass
// to every service. Calls on the frame and tick paths never allocate.
#pragma once

#include <cstdint>
#include <span>

#include "toolkit/line_buffer.h"
#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "sim/node/deadline.h"
#include "sim/node/frame_outbox.h"
#include "sim/node/wanted_identifiers.h"

// Objects first..last of the dictionary.
struct ObjectRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

class DeviceContext {
public:
    virtual std::uint8_t NodeId() const = 0;
    virtual NmtState State() const = 0;
    virtual ObjectDictionary& Dictionary() = 0;
    virtual const ObjectDictionary& Dictionary() const = 0;
    // The time of the frame, tick or write in hand, in milliseconds.
    virtual std::uint64_t Now() const = 0;
    // The data length code of the frame in hand as it came (0 to 15); its
    // data carries at most 8 bytes.
    virtual std::uint8_t FrameDlc() const = 0;
    // Where a service's frames go: nowhere while the device is silent.
    virtual FrameOutbox& Out() = 0;
    // Nowhere: for frames that the device's state holds back.
    virtual FrameOutbox& Nowhere() = 0;
    // An error of the device's application or of a service: the EMCY
    // service sends it and keeps it in the error register and the history.
    virtual void RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes) = 0;
    // Takes the error back, unless a service still holds it (HoldsError).
    virtual void ReleaseError(std::uint16_t code) = 0;
    // A SYNC was received or produced: in operational, every service's OnSync.
    virtual void Sync() = 0;
    // Another node on the bus sent a frame that only this node-id sends.
    virtual void WarnTwin(std::uint32_t id) = 0;

protected:
    ~DeviceContext() = default;
};

// The errors of a device, held by the service that sends EMCYs.
class DeviceErrors {
public:
    virtual void Raise(DeviceContext& device, std::uint16_t code, std::span<const std::uint8_t> bytes) = 0;
    virtual void Clear(DeviceContext& device, std::uint16_t code) = 0;
    virtual void ClearAll(DeviceContext& device) = 0;

protected:
    ~DeviceErrors() = default;
};

class DeviceService {
public:
    virtual ~DeviceService() = default;

    // The objects whose writes CheckWrite and OnWritten see.
    virtual std::span<const ObjectRange> WatchedObjects() const { return {}; }
    // Starts over from the dictionary as it stands: at power-on and after a
    // reset of the node or of communication.
    virtual void Load(DeviceContext&) {}
    // Before a write to a watched object: 0 or the SDO abort code that refuses it.
    virtual std::uint32_t CheckWrite(const ObjectDictionary&, const ObjectEntry&, std::span<const std::uint8_t>,
                                     WriteOrigin) const
    {
        return 0;
    }
    // After a watched object changed.
    virtual void OnWritten(DeviceContext&, const ObjectEntry&, WriteOrigin) {}
    // The identifiers HandleFrame acts on, as the objects stand now.
    virtual void AddWantedIdentifiers(const DeviceContext&, WantedIdentifiers&) const {}
    // A frame from the bus (not NMT, which the device handles): true when it
    // was this service's, and no later service sees it.
    virtual bool HandleFrame(DeviceContext&, std::uint32_t, std::span<const std::uint8_t>) { return false; }
    // The NMT state changed (not by a reset: that loads every service again).
    virtual void OnStateChanged(DeviceContext&, NmtState) {}
    // A SYNC, in operational.
    virtual void OnSync(DeviceContext&) {}
    // The device's application wrote objects (a control command): what that fires.
    virtual void OnDeviceWrite(DeviceContext&) {}
    // The frames of the call just made went on the bus only by this time
    // (they waited for room in the transmit queue): a timeout that waits for
    // the answer to them runs from there.
    virtual void OnSent(DeviceContext&, std::uint64_t) {}
    // Whatever is due by now, and when that is next (kNoDeadline: nothing).
    virtual void Tick(DeviceContext&) {}
    virtual std::uint64_t NextDeadline(const DeviceContext&) const { return kNoDeadline; }
    // True while the service still has the cause of the error code.
    virtual bool HoldsError(std::uint16_t) const { return false; }
    // The service that keeps the device's errors; nullptr for every other.
    virtual DeviceErrors* Errors() { return nullptr; }
    // Its part of the status line: ", heartbeat 1000 ms".
    virtual void AddStatus(LineBuffer&) const {}
};
