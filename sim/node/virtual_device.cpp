#include "sim/node/virtual_device.h"

#include <algorithm>
#include <string>

#include "canopen/eds_reader.h"
#include "sim/node/nmt_slave.h"
#include "sim/node/node_report.h"
#include "sim/node/pdo_parameters.h"
#include "canopen/connection_set.h"
#include "canopen/nmt.h"
#include "canopen/sdo_abort.h"

namespace {

constexpr std::uint16_t kErrorRegisterIndex = 0x1001;
constexpr std::uint16_t kErrorHistoryIndex = 0x1003;
constexpr std::uint16_t kSyncIndex = 0x1005;
constexpr std::uint16_t kGuardTimeIndex = 0x100C;
constexpr std::uint16_t kLifeTimeFactorIndex = 0x100D;
constexpr std::uint16_t kEmcyIndex = 0x1014;
constexpr std::uint16_t kConsumerIndex = 0x1016;
constexpr std::uint16_t kProducerIndex = 0x1017;
constexpr std::uint16_t kApplicationFirst = 0x2000;
constexpr std::uint16_t kApplicationLast = 0xFFFF;
constexpr std::uint32_t kDefaultSyncId = 0x80;
constexpr std::uint32_t kEmcyBase = 0x80;

} // namespace

VirtualDevice::VirtualDevice(std::uint8_t nodeId, ObjectDictionary dictionary)
    : nodeId_(nodeId), dictionary_(std::move(dictionary))
{
    for (std::uint16_t n = 0; n < kPdoCountPerDirection; ++n) {
        if (dictionary_.HasObject(static_cast<std::uint16_t>(kTpdoCommunicationFirst + n))) {
            tpdos_.emplace_back().number = static_cast<std::uint16_t>(n + 1);
        }
        if (dictionary_.HasObject(static_cast<std::uint16_t>(kRpdoCommunicationFirst + n))) {
            rpdos_.emplace_back().number = static_cast<std::uint16_t>(n + 1);
        }
    }
    tpdoChanged_.assign(tpdos_.size(), 0);

    // The error history takes only 0 from outside: it empties it.
    dictionary_.AddWriteCheck(kErrorHistoryIndex, kErrorHistoryIndex,
                              [](const ObjectDictionary&, const ObjectEntry& entry, std::span<const std::uint8_t> data,
                                 WriteOrigin origin) -> std::uint32_t {
                                  const bool emptying = std::all_of(data.begin(), data.end(),
                                                                    [](std::uint8_t byte) { return byte == 0; });
                                  return origin == WriteOrigin::Sdo && entry.subIndex == 0 && !emptying
                                             ? kAbortValueRange
                                             : 0;
                              });
    dictionary_.AddWriteCheck(kRpdoCommunicationFirst, kPdoParametersLast,
                              [](const ObjectDictionary& objects, const ObjectEntry& entry,
                                 std::span<const std::uint8_t> data, WriteOrigin) {
                                  return CheckPdoParameterWrite(objects, entry, data);
                              });
    dictionary_.AddWriteNotification(kCommunicationFirst, kCommunicationLast,
                                     [this](ObjectDictionary&, const ObjectEntry& entry, WriteOrigin origin) {
                                         OnCommunicationWritten(entry, origin);
                                     });
    dictionary_.AddWriteNotification(kApplicationFirst, kApplicationLast,
                                     [this](ObjectDictionary&, const ObjectEntry& entry, WriteOrigin) {
                                         OnApplicationWritten(entry);
                                     });
}

void VirtualDevice::PowerOn(std::uint64_t now, FrameOutbox& out) { Boot(BootKind::PowerOn, now, out); }

void VirtualDevice::Boot(BootKind kind, std::uint64_t now, FrameOutbox& out)
{
    now_ = now;
    if (kind == BootKind::ResetNode) {
        dictionary_.ResetAll();
    } else if (kind == BootKind::ResetCommunication) {
        dictionary_.ResetRange(kCommunicationFirst, kCommunicationLast);
    }
    sdo_ = {};
    guarding_ = {};
    emcy_ = {};
    LoadServices(now);
    const std::uint8_t bootUp = static_cast<std::uint8_t>(NmtState::Initialising);
    Sink(out).Push(kHeartbeatBase + nodeId_, std::span(&bootUp, 1));
    state_ = NmtState::PreOperational;
    Report(nodeId_, "boot-up sent, %s", NmtStateName(state_));
}

// Every service from the communication objects as they stand.
void VirtualDevice::LoadServices(std::uint64_t now)
{
    syncId_ = static_cast<std::uint32_t>(dictionary_.Number(kSyncIndex, 0, kDefaultSyncId)) & kMaxExtendedId;
    emcy_.cobId = static_cast<std::uint32_t>(dictionary_.Number(kEmcyIndex, 0, kEmcyBase + nodeId_));
    StartHeartbeat(heartbeat_, static_cast<std::uint16_t>(dictionary_.Number(kProducerIndex, 0)), now);
    LoadConsumer();
    LoadGuarding();
    for (Tpdo& tpdo : tpdos_) {
        LoadTpdo(dictionary_, static_cast<std::uint16_t>(tpdo.number - 1), tpdo);
        RestartTpdo(tpdo, now);
    }
    for (Rpdo& rpdo : rpdos_) {
        LoadRpdo(dictionary_, static_cast<std::uint16_t>(rpdo.number - 1), rpdo);
    }
}

void VirtualDevice::LoadConsumer()
{
    std::array<std::uint32_t, kMaxConsumerEntries> entries{};
    const auto count = static_cast<std::uint8_t>(
        std::min<std::uint64_t>(dictionary_.Number(kConsumerIndex, 0), kMaxConsumerEntries));
    for (std::uint8_t i = 0; i < count; ++i) {
        entries[i] = static_cast<std::uint32_t>(dictionary_.Number(kConsumerIndex, static_cast<std::uint8_t>(i + 1)));
    }
    ConfigureConsumer(consumer_, entries.data(), count);
}

void VirtualDevice::LoadGuarding()
{
    ConfigureGuarding(guarding_, static_cast<std::uint16_t>(dictionary_.Number(kGuardTimeIndex, 0)),
                      static_cast<std::uint8_t>(dictionary_.Number(kLifeTimeFactorIndex, 0)));
}

void VirtualDevice::LoadPdo(std::uint16_t index)
{
    PdoParameter parameter;
    if (!PdoParameterOf(index, parameter)) {
        return;
    }
    const auto number = static_cast<std::uint16_t>(parameter.number + 1);
    if (parameter.direction == PdoDirection::Transmit) {
        for (Tpdo& tpdo : tpdos_) {
            if (tpdo.number == number) {
                LoadTpdo(dictionary_, parameter.number, tpdo);
                RestartTpdo(tpdo, now_);
            }
        }
    } else {
        for (Rpdo& rpdo : rpdos_) {
            if (rpdo.number == number) {
                LoadRpdo(dictionary_, parameter.number, rpdo);
            }
        }
    }
}

void VirtualDevice::OnCommunicationWritten(const ObjectEntry& entry, WriteOrigin origin)
{
    switch (entry.index) {
    case kErrorHistoryIndex:
        if (origin == WriteOrigin::Sdo && entry.subIndex == 0) {
            ClearErrorHistory(emcy_);
            MirrorErrors();
            Report(nodeId_, "error history cleared");
        }
        return;
    case kSyncIndex:
        syncId_ = static_cast<std::uint32_t>(dictionary_.Number(kSyncIndex, 0, kDefaultSyncId)) & kMaxExtendedId;
        return;
    case kEmcyIndex:
        emcy_.cobId = static_cast<std::uint32_t>(dictionary_.Number(kEmcyIndex, 0, kEmcyBase + nodeId_));
        return;
    case kGuardTimeIndex:
    case kLifeTimeFactorIndex:
        LoadGuarding();
        return;
    case kProducerIndex:
        StartHeartbeat(heartbeat_, static_cast<std::uint16_t>(dictionary_.Number(kProducerIndex, 0)), now_);
        Report(nodeId_, "heartbeat %u ms", static_cast<unsigned>(heartbeat_.periodMs));
        return;
    case kConsumerIndex:
        LoadConsumer();
        return;
    default:
        if (entry.index >= kRpdoCommunicationFirst && entry.index <= kPdoParametersLast) {
            LoadPdo(entry.index);
        }
        return;
    }
}

void VirtualDevice::OnApplicationWritten(const ObjectEntry& entry)
{
    for (std::size_t i = 0; i < tpdos_.size(); ++i) {
        if (TpdoMaps(tpdos_[i], entry.index, entry.subIndex)) {
            tpdoChanged_[i] = 1;
            anyTpdoChanged_ = true;
        }
    }
}

void VirtualDevice::FireChangedTpdos(std::uint64_t now, FrameOutbox& out)
{
    if (!anyTpdoChanged_) {
        return;
    }
    anyTpdoChanged_ = false;
    for (std::size_t i = 0; i < tpdos_.size(); ++i) {
        if (tpdoChanged_[i] != 0) {
            tpdoChanged_[i] = 0;
            if (state_ == NmtState::Operational) {
                TpdoEvent(tpdos_[i], dictionary_, now, Sink(out));
            }
        }
    }
}

void VirtualDevice::EnterState(NmtState next, std::uint64_t now, FrameOutbox& out)
{
    const NmtState before = state_;
    state_ = next;
    Report(nodeId_, "NMT: %s", NmtStateName(state_));
    if (next == NmtState::Operational && before != NmtState::Operational) {
        // Event-driven TPDOs go out once on entering operational; the cycles start over.
        for (Tpdo& tpdo : tpdos_) {
            RestartTpdo(tpdo, now);
            TpdoEvent(tpdo, dictionary_, now, Sink(out));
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

void VirtualDevice::HandleNmt(std::span<const std::uint8_t> data, std::uint64_t now, FrameOutbox& out)
{
    NmtState next = state_;
    const NmtReaction reaction = HandleNmtCommand(next, nodeId_, data);
    switch (reaction) {
    case NmtReaction::StateChanged:
        EnterState(next, now, out);
        return;
    case NmtReaction::ResetNode:
        Report(nodeId_, "NMT: reset node");
        Boot(BootKind::ResetNode, now, out);
        return;
    case NmtReaction::ResetCommunication:
        Report(nodeId_, "NMT: reset communication");
        Boot(BootKind::ResetCommunication, now, out);
        return;
    case NmtReaction::None:
        return;
    }
}

void VirtualDevice::SendSdoReply(const SdoReply& reply, FrameOutbox& out)
{
    for (const SdoFrameData& frame : reply.Frames()) {
        Sink(out).Push(kSdoResponseBase + nodeId_, frame);
    }
    const unsigned index = reply.index;
    const unsigned sub = reply.subIndex;
    const char* mode = reply.block ? "block" : "segmented";
    switch (reply.event) {
    case SdoEvent::UploadExpedited:
        Report(nodeId_, "SDO upload %04X/%02X: %u bytes, expedited", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::UploadStarted:
        Report(nodeId_, "SDO upload %04X/%02X: %u bytes, %s", index, sub, static_cast<unsigned>(reply.size), mode);
        break;
    case SdoEvent::DownloadStarted:
        Report(nodeId_, "SDO download %04X/%02X: %s", index, sub, mode);
        break;
    case SdoEvent::Downloaded:
        Report(nodeId_, "SDO download %04X/%02X: %u bytes written", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::AbortSent:
        Report(nodeId_, "SDO abort %04X/%02X: %08X (%s)", index, sub, static_cast<unsigned>(reply.abortCode),
               SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::AbortReceived:
        Report(nodeId_, "SDO aborted by the client %04X/%02X: %08X (%s)", index, sub,
               static_cast<unsigned>(reply.abortCode), SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::None:
    case SdoEvent::UploadFinished:
        break;
    }
}

void VirtualDevice::HandleSdo(std::span<const std::uint8_t> data, std::uint64_t now, FrameOutbox& out)
{
    const SdoReply reply = HandleSdoRequest(sdo_, dictionary_, state_, data, now);
    SendSdoReply(reply, out);
}

void VirtualDevice::HandleSync(std::uint64_t now, FrameOutbox& out)
{
    for (Rpdo& rpdo : rpdos_) {
        std::uint32_t abortCode = 0;
        const RpdoResult result = RpdoSync(rpdo, dictionary_, abortCode);
        if (result != RpdoResult::Idle) {
            ReportRpdo(rpdo, result, abortCode, out);
        }
    }
    FireChangedTpdos(now, out);
    for (Tpdo& tpdo : tpdos_) {
        TpdoSync(tpdo, dictionary_, now, Sink(out));
    }
}

void VirtualDevice::ReportRpdo(const Rpdo& rpdo, RpdoResult result, std::uint32_t abortCode, FrameOutbox& out)
{
    switch (result) {
    case RpdoResult::Written:
        Report(nodeId_, "RPDO %u: %u bytes written", static_cast<unsigned>(rpdo.number),
               static_cast<unsigned>(rpdo.mapping.length));
        break;
    case RpdoResult::Held:
        break; // written at the next SYNC
    case RpdoResult::TooShort:
        Report(nodeId_, "RPDO %u: too short for its %u mapped bytes, not processed", static_cast<unsigned>(rpdo.number),
               static_cast<unsigned>(rpdo.mapping.length));
        RaiseError(kEmcyPdoLength, {}, out);
        break;
    case RpdoResult::Refused:
        Report(nodeId_, "RPDO %u: a value was refused: %08X (%s)", static_cast<unsigned>(rpdo.number),
               static_cast<unsigned>(abortCode), SdoAbortText(abortCode));
        break;
    case RpdoResult::Idle:
        break;
    }
}

void VirtualDevice::HandleRpdo(Rpdo& rpdo, std::span<const std::uint8_t> data, FrameOutbox& out)
{
    std::uint32_t abortCode = 0;
    ReportRpdo(rpdo, RpdoReceive(rpdo, dictionary_, data, abortCode), abortCode, out);
}

void VirtualDevice::WarnTwin(std::uint32_t id)
{
    if (!twinReported_) {
        twinReported_ = true;
        ReportAlways(nodeId_, "warning: another node on the bus uses node-id %u (it sent %03X); give each node its own id",
               static_cast<unsigned>(nodeId_), static_cast<unsigned>(id));
    }
}

void VirtualDevice::AddWantedIdentifiers(WantedIdentifiers& wanted) const
{
    constexpr std::uint32_t kNodeIdRange = 0xFFFFFF80u; // the 128 identifiers of one function code
    wanted.Add(kNmtId);
    wanted.Add(kSdoRequestBase + nodeId_);
    wanted.Add(kSdoResponseBase + nodeId_); // another node with this node-id
    wanted.Add(kHeartbeatBase, kNodeIdRange); // guarding, another node with this node-id, the heartbeats it consumes
    wanted.Add(syncId_);
    for (const Rpdo& rpdo : rpdos_) {
        if (PdoExists(rpdo.cobId)) {
            wanted.Add(PdoCanId(rpdo.cobId));
        }
    }
}

void VirtualDevice::HandleFrame(const CanFrame& frame, std::uint64_t now, FrameOutbox& out)
{
    if (silent_) {
        return;
    }
    now_ = now;
    const std::span<const std::uint8_t> data(frame.data.data(), FrameDataLength(frame));
    const std::uint32_t id = frame.id;
    if (id == kNmtId) {
        HandleNmt(data, now, out);
        return;
    }
    if (id == kHeartbeatBase + nodeId_) {
        if (data.empty()) { // a guarding request
            if (GuardingEnabled(guarding_)) {
                bool restored = false;
                const std::uint8_t answer = AnswerGuarding(guarding_, state_, now, restored);
                Sink(out).Push(kHeartbeatBase + nodeId_, std::span(&answer, 1));
                if (restored) {
                    Report(nodeId_, "node guarding: the master is back");
                    if (!ConsumerLostAny(consumer_)) {
                        ClearError(kEmcyHeartbeatError, out);
                    }
                }
            }
        } else {
            WarnTwin(id);
        }
        return;
    }
    if (id > kHeartbeatBase && id <= kHeartbeatBase + kMaxNodeId) {
        if (!data.empty()) {
            const auto other = static_cast<std::uint8_t>(id - kHeartbeatBase);
            if (ConsumerHeard(consumer_, other, now) != nullptr) {
                Report(nodeId_, "heartbeat of node %u is back", static_cast<unsigned>(other));
                if (!ConsumerLostAny(consumer_) && !guarding_.lifeLost) {
                    ClearError(kEmcyHeartbeatError, out);
                }
            }
        }
        return;
    }
    if (id == kSdoRequestBase + nodeId_) {
        HandleSdo(data, now, out);
        return;
    }
    if (id == kSdoResponseBase + nodeId_) {
        WarnTwin(id);
        return;
    }
    if (state_ != NmtState::Operational) {
        return;
    }
    if (id == syncId_) {
        HandleSync(now, out);
        return;
    }
    for (Rpdo& rpdo : rpdos_) {
        if (PdoExists(rpdo.cobId) && PdoCanId(rpdo.cobId) == id) {
            HandleRpdo(rpdo, data, out);
        }
    }
    FireChangedTpdos(now, out);
}

void VirtualDevice::Tick(std::uint64_t now, FrameOutbox& out)
{
    now_ = now;
    if (SdoDeadline(sdo_) != 0 && now >= SdoDeadline(sdo_)) {
        SendSdoReply(PollSdoTimeout(sdo_, now), out);
    }
    if (HeartbeatDue(heartbeat_, now)) {
        const auto state = static_cast<std::uint8_t>(state_);
        Sink(out).Push(kHeartbeatBase + nodeId_, std::span(&state, 1));
    }
    while (const WatchedNode* lost = ConsumerTimedOut(consumer_, now)) {
        Report(nodeId_, "heartbeat of node %u lost: none within %u ms", static_cast<unsigned>(lost->nodeId),
               static_cast<unsigned>(lost->timeMs));
        const std::uint8_t which = lost->nodeId;
        RaiseError(kEmcyHeartbeatError, std::span(&which, 1), out);
    }
    if (LifeGuardingLost(guarding_, now)) {
        Report(nodeId_, "node guarding: no request from the master within %u ms",
               static_cast<unsigned>(guarding_.guardTimeMs) * guarding_.lifeTimeFactor);
        RaiseError(kEmcyHeartbeatError, {}, out);
    }
    if (state_ == NmtState::Operational) {
        for (Tpdo& tpdo : tpdos_) {
            TpdoTick(tpdo, dictionary_, now, Sink(out));
        }
    }
}

std::uint64_t VirtualDevice::NextDeadline() const
{
    std::uint64_t next = std::min({heartbeat_.next, ConsumerDeadline(consumer_), guarding_.lifeDeadline});
    if (SdoDeadline(sdo_) != 0) {
        next = std::min(next, SdoDeadline(sdo_));
    }
    if (state_ == NmtState::Operational) {
        for (const Tpdo& tpdo : tpdos_) {
            next = std::min(next, TpdoDeadline(tpdo));
        }
    }
    return next;
}

void VirtualDevice::MirrorErrors()
{
    dictionary_.WriteNumber(kErrorRegisterIndex, 0, emcy_.errorRegister);
    if (dictionary_.HasObject(kErrorHistoryIndex)) {
        for (std::uint8_t i = 0; i < kErrorHistoryDepth; ++i) {
            if (dictionary_.Find(kErrorHistoryIndex, static_cast<std::uint8_t>(i + 1)) != nullptr) {
                dictionary_.WriteNumber(kErrorHistoryIndex, static_cast<std::uint8_t>(i + 1), emcy_.history[i]);
            }
        }
        dictionary_.WriteNumber(kErrorHistoryIndex, 0, emcy_.historyCount);
    }
}

void VirtualDevice::RaiseError(std::uint16_t code, std::span<const std::uint8_t> bytes, FrameOutbox& out)
{
    RaiseEmergency(emcy_, code, bytes, EmcySink(out));
    MirrorErrors();
    Report(nodeId_, "EMCY %04X raised, error register %02X", static_cast<unsigned>(code),
           static_cast<unsigned>(emcy_.errorRegister));
}

void VirtualDevice::ClearError(std::uint16_t code, FrameOutbox& out)
{
    if (!EmergencyActive(emcy_, code)) {
        return;
    }
    ClearEmergency(emcy_, code, EmcySink(out));
    MirrorErrors();
    Report(nodeId_, "EMCY %04X cleared, error register %02X", static_cast<unsigned>(code),
           static_cast<unsigned>(emcy_.errorRegister));
}

void VirtualDevice::ClearErrors(FrameOutbox& out)
{
    ClearAllEmergencies(emcy_, EmcySink(out));
    MirrorErrors();
    Report(nodeId_, "EMCY errors cleared, error register 00");
}

void VirtualDevice::SetSilent(bool silent)
{
    silent_ = silent;
    Report(nodeId_, "silent %s", silent ? "on" : "off");
}

bool VirtualDevice::Set(std::uint16_t index, std::uint8_t subIndex, std::string_view value, std::uint64_t now,
                        FrameOutbox& out, LineText& error)
{
    now_ = now;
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
    FireChangedTpdos(now, out);
    return true;
}

void VirtualDevice::ReportStatus() const
{
    std::uint32_t sent = 0;
    for (const Tpdo& tpdo : tpdos_) {
        sent += tpdo.sent;
    }
    std::uint32_t received = 0;
    for (const Rpdo& rpdo : rpdos_) {
        received += rpdo.received;
    }
    LineText lost;
    for (std::uint8_t i = 0; i < consumer_.count; ++i) {
        if (consumer_.nodes[i].lost) {
            lost.Format(" %u", static_cast<unsigned>(consumer_.nodes[i].nodeId));
        }
    }
    ReportAlways(nodeId_,
                 "status: %s, heartbeat %u ms, error register %02X, %u errors present, %u in the history, "
                 "%u TPDOs sent, %u RPDOs received, lost nodes:%s, silent %s",
                 NmtStateName(state_), static_cast<unsigned>(heartbeat_.periodMs),
                 static_cast<unsigned>(emcy_.errorRegister), static_cast<unsigned>(emcy_.activeCount),
                 static_cast<unsigned>(emcy_.historyCount), static_cast<unsigned>(sent),
                 static_cast<unsigned>(received), lost.View().empty() ? " none" : lost.CStr(), silent_ ? "on" : "off");
}
