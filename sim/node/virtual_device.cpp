// One simulated device: its boot, its NMT states, and every frame and tick
// handed to its services.
#include "sim/node/virtual_device.h"

#include <algorithm>
#include <string>

#include "canopen/connection_set.h"
#include "canopen/eds_value.h"
#include "canopen/sdo_abort.h"
#include "sim/node/device_services.h"
#include "sim/node/nmt_slave.h"
#include "sim/node/node_report.h"

// One call from the node's loop: its time and outbox for the services, the
// outbox muted again once it is over.
class VirtualDevice::Call {
public:
    Call(VirtualDevice& device, std::uint64_t now, FrameOutbox& out) : device_(device)
    {
        device_.now_ = now;
        device_.out_ = &out;
    }
    ~Call() { device_.out_ = &device_.muted_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    VirtualDevice& device_;
};

VirtualDevice::VirtualDevice(std::uint8_t nodeId, ObjectDictionary dictionary)
    : nodeId_(nodeId), dictionary_(std::move(dictionary)), services_(MakeDeviceServices(dictionary_)), out_(&muted_)
{
    for (const std::unique_ptr<DeviceService>& service : services_) {
        DeviceService* const each = service.get();
        if (errors_ == nullptr) {
            errors_ = each->Errors();
        }
        for (const ObjectRange& range : each->WatchedObjects()) {
            dictionary_.AddWriteCheck(range.first, range.last,
                                      [each](const ObjectDictionary& checked, const ObjectEntry& entry,
                                             std::span<const std::uint8_t> data, WriteOrigin origin) {
                                          return each->CheckWrite(checked, entry, data, origin);
                                      });
            dictionary_.AddWriteNotification(range.first, range.last,
                                             [this, each](ObjectDictionary&, const ObjectEntry& entry,
                                                          WriteOrigin origin) {
                                                 ++wantedVersion_;
                                                 each->OnWritten(*this, entry, origin);
                                             });
        }
    }
}

VirtualDevice::~VirtualDevice() = default;

void VirtualDevice::PowerOn(std::uint64_t now, FrameOutbox& out)
{
    const Call call(*this, now, out);
    Boot(BootKind::PowerOn);
}

void VirtualDevice::Boot(BootKind kind)
{
    if (kind == BootKind::ResetNode) {
        dictionary_.ResetAll();
    } else if (kind == BootKind::ResetCommunication) {
        dictionary_.ResetRange(kCommunicationFirst, kCommunicationLast);
    }
    ++wantedVersion_;
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->Load(*this);
    }
    const std::uint8_t bootUp = static_cast<std::uint8_t>(NmtState::Initialising);
    Out().Push(kHeartbeatBase + nodeId_, std::span(&bootUp, 1));
    state_ = NmtState::PreOperational;
    Report(nodeId_, "boot-up sent, %s", NmtStateName(state_));
}

void VirtualDevice::EnterState(NmtState next)
{
    const NmtState before = state_;
    state_ = next;
    ++wantedVersion_;
    Report(nodeId_, "NMT: %s", NmtStateName(state_));
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->OnStateChanged(*this, before);
    }
}

void VirtualDevice::HandleNmt(std::span<const std::uint8_t> data)
{
    NmtState next = state_;
    const NmtReaction reaction = HandleNmtCommand(next, nodeId_, data);
    switch (reaction) {
    case NmtReaction::StateChanged:
        EnterState(next);
        return;
    case NmtReaction::ResetNode:
        Report(nodeId_, "NMT: reset node");
        Boot(BootKind::ResetNode);
        return;
    case NmtReaction::ResetCommunication:
        Report(nodeId_, "NMT: reset communication");
        Boot(BootKind::ResetCommunication);
        return;
    case NmtReaction::None:
        return;
    }
}

void VirtualDevice::AddWantedIdentifiers(WantedIdentifiers& wanted) const
{
    wanted.Add(kNmtId);
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->AddWantedIdentifiers(*this, wanted);
    }
}

void VirtualDevice::HandleFrame(const CanFrame& frame, std::uint64_t now, FrameOutbox& out)
{
    if (silent_) {
        return;
    }
    const Call call(*this, now, out);
    frameDlc_ = frame.dlc;
    const std::span<const std::uint8_t> data(frame.data.data(), FrameDataLength(frame));
    if (frame.id == kNmtId) {
        HandleNmt(data);
        return;
    }
    for (const std::unique_ptr<DeviceService>& service : services_) {
        if (service->HandleFrame(*this, frame.id, data)) {
            return;
        }
    }
}

void VirtualDevice::Tick(std::uint64_t now, FrameOutbox& out)
{
    const Call call(*this, now, out);
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->Tick(*this);
    }
}

void VirtualDevice::FramesSent(std::uint64_t at)
{
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->OnSent(*this, at);
    }
}

std::uint64_t VirtualDevice::NextDeadline() const
{
    std::uint64_t next = kNoDeadline;
    for (const std::unique_ptr<DeviceService>& service : services_) {
        next = std::min(next, service->NextDeadline(*this));
    }
    return next;
}

void VirtualDevice::Sync()
{
    if (state_ != NmtState::Operational) {
        return;
    }
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->OnSync(*this);
    }
}

void VirtualDevice::RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes)
{
    if (errors_ != nullptr) {
        errors_->Raise(*this, code, bytes);
    }
}

void VirtualDevice::ReleaseError(std::uint16_t code)
{
    const bool held = std::any_of(services_.begin(), services_.end(),
                                  [code](const std::unique_ptr<DeviceService>& service) {
                                      return service->HoldsError(code);
                                  });
    if (!held && errors_ != nullptr) {
        errors_->Clear(*this, code);
    }
}

void VirtualDevice::WarnTwin(std::uint32_t id)
{
    if (!twinReported_) {
        twinReported_ = true;
        ReportAlways(nodeId_, "warning: another node on the bus uses node-id %u (it sent %03X); give each node its own id",
                     static_cast<unsigned>(nodeId_), static_cast<unsigned>(id));
    }
}

void VirtualDevice::RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes, FrameOutbox& out)
{
    const Call call(*this, now_, out);
    RaiseError(code, bytes);
}

void VirtualDevice::ClearError(std::uint16_t code, FrameOutbox& out)
{
    const Call call(*this, now_, out);
    if (errors_ != nullptr) {
        errors_->Clear(*this, code);
    }
}

void VirtualDevice::ClearErrors(FrameOutbox& out)
{
    const Call call(*this, now_, out);
    if (errors_ != nullptr) {
        errors_->ClearAll(*this);
    }
}

void VirtualDevice::SetSilent(bool silent)
{
    silent_ = silent;
    Report(nodeId_, "silent %s", silent ? "on" : "off");
}

bool VirtualDevice::Set(std::uint16_t index, std::uint8_t subIndex, std::string_view value, std::uint64_t now,
                        FrameOutbox& out, LineBuffer& error)
{
    const Call call(*this, now, out);
    const ObjectEntry* entry = dictionary_.Find(index, subIndex);
    if (entry == nullptr) {
        error.Format("set: node %u has no object %04X/%02X", static_cast<unsigned>(nodeId_),
                     static_cast<unsigned>(index), static_cast<unsigned>(subIndex));
        return false;
    }
    std::uint32_t size = 0;
    std::string reason;
    if (!ParseEdsValue(value, entry->dataType, nodeId_, setBuffer_, size, reason)) {
        error.Format("set: %04X/%02X takes a %s: %s", static_cast<unsigned>(index), static_cast<unsigned>(subIndex),
                     DataTypeName(entry->dataType), reason.c_str());
        return false;
    }
    const std::uint32_t abortCode =
        dictionary_.Write(index, subIndex, std::span<const std::uint8_t>(setBuffer_.data(), size), WriteOrigin::Device);
    if (abortCode != 0) {
        error.Format("set: %04X/%02X refused: %08X (%s)", static_cast<unsigned>(index), static_cast<unsigned>(subIndex),
                     static_cast<unsigned>(abortCode), SdoAbortText(abortCode));
        return false;
    }
    Report(nodeId_, "set %04X/%02X: %u bytes", static_cast<unsigned>(index), static_cast<unsigned>(subIndex),
           static_cast<unsigned>(size));
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->OnDeviceWrite(*this);
    }
    return true;
}

void VirtualDevice::ReportStatus() const
{
    LineBuffer status;
    for (const std::unique_ptr<DeviceService>& service : services_) {
        service->AddStatus(status);
    }
    ReportAlways(nodeId_, "status: %s%s, silent %s", NmtStateName(state_), status.CStr(), silent_ ? "on" : "off");
}
