// The devices of one node process on one bus port, each one's frames delivered
// to the others too.
#include "sim/node/device_set.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "toolkit/number_text.h"
#include "canopen/connection_set.h"
#include "canopen/eds_reader.h"
#include "canopen/sdo_abort.h"
#include "sim/frames/port_send.h"
#include "sim/frames/sim_frame.h"
#include "sim/node/built_in_dictionary.h"
#include "sim/node/device_file.h"
#include "sim/node/node_report.h"

namespace {

constexpr ULONGLONG kTransmitWaitMs = 1000; // wire timing: how long a frame waits for its transmit queue

} // namespace

bool ParseDeviceSpec(std::string_view text, DeviceSpec& spec, LineBuffer& error)
{
    const std::size_t colon = text.rfind(':');
    // A leading colon would give an empty file name, which Create takes for the fixed node, so
    // ":5" is refused. "C:\x.eds" without a node-id fails further down, as "\x.eds" is not a
    // number.
    if (colon == std::string_view::npos || colon == 0) {
        error.Format("--device: '%.*s' is not FILE:NODE-ID", static_cast<int>(text.size()), text.data());
        return false;
    }
    std::uint32_t nodeId = 0;
    const std::string_view number = text.substr(colon + 1);
    const NumberParse parsed = ParseNumber(number, NumberBase::Decimal, kMaxNodeId, nodeId);
    if (parsed == NumberParse::NotANumber) {
        error.Format("--device: '%.*s' is not FILE:NODE-ID", static_cast<int>(text.size()), text.data());
        return false;
    }
    if (parsed != NumberParse::Ok || nodeId < kMinNodeId) {
        error.Format(parsed == NumberParse::TooManyDigits ? "--device: node-id '%.*s' has too many digits (%u to %u)"
                                                          : "--device: node-id '%.*s' is out of range (%u to %u)",
                     static_cast<int>(number.size()),
                     number.data(), static_cast<unsigned>(kMinNodeId), static_cast<unsigned>(kMaxNodeId));
        return false;
    }
    spec.file = std::string(text.substr(0, colon));
    spec.nodeId = static_cast<std::uint8_t>(nodeId);
    return true;
}

// A device's place in devices_ follows the order of specs and is its index in routes_, deadlines_
// and wantedVersions_ too. Node-ids have to be distinct: placeOfNode_ keeps the last place given
// to an id, while Find returns the first.
bool DeviceSet::Create(std::span<const DeviceSpec> specs, std::uint16_t fixedHeartbeatMs, EdsReading reading)
{
    std::map<std::string, EdsDescription> descriptions; // each file is read once
    std::set<std::string> warned;                       // each warning is printed once
    for (const DeviceSpec& spec : specs) {
        if (spec.file.empty()) {
            devices_.push_back(
                std::make_unique<VirtualDevice>(spec.nodeId, BuiltInDictionary(spec.nodeId, fixedHeartbeatMs)));
            continue;
        }
        EdsError error;
        auto found = descriptions.find(spec.file);
        if (found == descriptions.end()) {
            EdsDescription description;
            if (!ReadEdsFile(spec.file, description, error, reading)) {
                std::fprintf(stderr, "error: %s: %s\n", spec.file.c_str(), EdsErrorText(error).c_str());
                return false;
            }
            for (const EdsDeviation& deviation : description.deviations) {
                std::fprintf(stderr, "warning: %s: %s\n", spec.file.c_str(), EdsDeviationText(deviation).c_str());
            }
            // The description holds for any node-id, so several specs of one file share it and
            // each builds its own dictionary from it.
            found = descriptions.emplace(spec.file, std::move(description)).first;
        }
        ObjectDictionary dictionary;
        std::vector<EdsDeviation> deviations;
        const bool built = BuildDevice(found->second, spec.nodeId, reading, dictionary, deviations, error);
        // Printed before the result is checked, so that a failed build still shows its deviations.
        // The prefix is the file without the node-id, so two devices of one file with the same
        // deviation text give one warning.
        for (const EdsDeviation& deviation : deviations) {
            const std::string text = spec.file + ": " + EdsDeviationText(deviation);
            if (warned.insert(text).second) {
                std::fprintf(stderr, "warning: %s\n", text.c_str());
            }
        }
        if (!built) {
            std::fprintf(stderr, "error: %s (node-id %u): %s\n", spec.file.c_str(), static_cast<unsigned>(spec.nodeId),
                         EdsErrorText(error).c_str());
            return false;
        }
        devices_.push_back(std::make_unique<VirtualDevice>(spec.nodeId, std::move(dictionary)));
    }
    for (std::size_t place = 0; place < devices_.size(); ++place) {
        placeOfNode_[devices_[place]->NodeId()] = static_cast<std::uint8_t>(place);
    }
    return true;
}

// Searches the list instead of using placeOfNode_, whose default of 0 would name the first device
// for a node-id that has none. Returns nullptr for such an id.
VirtualDevice* DeviceSet::Find(std::uint8_t nodeId) const
{
    for (const auto& device : devices_) {
        if (device->NodeId() == nodeId) {
            return device.get();
        }
    }
    return nullptr;
}

void DeviceSet::Transmit(const SimFrame& sim)
{
    int result = simhub_port_send(port_, &sim);
    // Only the first full queue is waited for. Once a whole wait has failed, stalled_ makes later
    // frames fail at once, so 20 frames on a stuck bus cost one wait of 1000 ms and not 20.
    if (result == SIM_SEND_QUEUE_FULL && !stalled_) {
        ++roomWaits_;
        result = SendWaitingForRoom(port_, sim, kTransmitWaitMs);
    }
    if (result == SIM_SEND_DONE) {
        ++sent_;
        stalled_ = false;
        return;
    }
    stalled_ = result == SIM_SEND_QUEUE_FULL;
    // The first failure is printed; later ones are only counted, for the status line.
    if (sendFailures_++ == 0) {
        std::printf("node: could not send a frame to %03X (%s)\n", static_cast<unsigned>(sim.id),
                    result == SIM_SEND_QUEUE_FULL ? "the transmit queue stayed full"
                    : result == SIM_SEND_BUS_OFF  ? "bus-off"
                                                  : "no bus port");
        std::fflush(stdout);
    }
}

// Comparing versions keeps the usual call cheap, as the list is gathered only after a change. A
// new version that yields the same list leaves the port's filters as they are.
void DeviceSet::Refresh(std::size_t device)
{
    const std::uint32_t version = devices_[device]->WantedVersion();
    if (wantedVersions_[device] == version) {
        return;
    }
    wantedVersions_[device] = version;
    WantedIdentifiers wanted;
    devices_[device]->AddWantedIdentifiers(wanted);
    if (routes_.Set(device, wanted)) {
        filtersStale_ = true;
    }
}

void DeviceSet::ListenFor()
{
    // Without a port the stale mark stays set, so that Attach sets the filters later.
    if (port_ < 0 || !filtersStale_) {
        return;
    }
    // Too many to name (many devices, or one that wants every frame): every
    // frame, as without filters.
    WantedIdentifiers wanted;
    bool every = false;
    for (std::size_t device = 0; device < devices_.size() && !every; ++device) {
        const WantedIdentifiers& own = routes_.Wanted(device);
        every = own.Full();
        for (std::size_t i = 0; i < own.Count() && !every; ++i) {
            wanted.Add(own[i].id, own[i].mask);
            every = wanted.Full();
        }
    }
    static_assert(WantedIdentifiers::kCapacity <= SIMHUB_MAX_FILTERS);
    std::array<SimFilter, WantedIdentifiers::kCapacity> filters{};
    for (std::size_t i = 0; i < wanted.Count(); ++i) {
        filters[i] = SimFilter{wanted[i].id, wanted[i].mask};
    }
    // A count of 0 lets every frame in. The union is incomplete when the loop stopped early, and
    // passing it would cut off the devices that were not reached.
    simhub_port_set_filters(port_, filters.data(), every ? 0 : static_cast<std::uint32_t>(wanted.Count()));
    filtersStale_ = false;
}

void DeviceSet::Flush(const VirtualDevice* sender, FrameOutbox& out, std::uint64_t now)
{
    FlushFrom(placeOfNode_[sender->NodeId()], out, now);
    SendPending();
}

// Works through one device's outbox after a call into it, and calls itself for the answers. It
// only queues for the bus; the outermost caller ends with SendPending. The device's new wishes are
// taken first, because Queue may already send when pending_ is full, and the filters must be in
// place by then.
void DeviceSet::FlushFrom(std::size_t sender, FrameOutbox& out, std::uint64_t now)
{
    Refresh(sender);
    if (!out.Frames().empty()) {
        ListenFor();
        // All frames are queued before the first is delivered, so that on the bus they precede the
        // answers to them.
        for (const CanFrame& frame : out.Frames()) {
            Queue(sender, frame);
        }
        // Answers to a first delivery go in answers_[0], answers to those in answers_[1], up to
        // answers_[3]. At depth 4 frames still go to the bus but no longer to the other devices,
        // which ends an endless exchange.
        if (depth_ < kMaxDeliveryDepth) {
            // Each depth has its outbox for the answers: delivering a frame
            // fills the next one, never `out`, whose frames are still being
            // delivered.
            FrameOutbox& answers = answers_[depth_];
            ++depth_;
            for (const CanFrame& frame : out.Frames()) {
                // Looked up anew for each frame, since handling the one before may have changed
                // what a device wants. The mask is a copy, so taking the sender out leaves the
                // routes alone.
                DeviceMask wanting = routes_.Wanting(frame.id);
                wanting.Clear(sender);
                wanting.ForEach([&](std::size_t device) {
                    answers.Clear();
                    devices_[device]->HandleFrame(frame, now, answers);
                    FlushFrom(device, answers, now);
                });
            }
            --depth_;
        }
        out.Clear();
    }
    // Read last, because an answer may have come back to the sender and moved its timers. Needed
    // with an empty outbox too: a frame handled in silence can still restart a timeout.
    deadlines_[sender] = devices_[sender]->NextDeadline();
}

void DeviceSet::Queue(std::size_t sender, const CanFrame& frame)
{
    if (pendingCount_ == pending_.size()) {
        // A full buffer is sent early, which keeps the order. The sender is marked only
        // afterwards, as SendPending empties pendingSenders_.
        SendPending();
    }
    pending_[pendingCount_++] = ToSimFrame(frame);
    pendingSenders_.Set(sender);
}

void DeviceSet::SendPending()
{
    const std::uint32_t waitsBefore = roomWaits_;
    // One call for the frames, so that a port that waits is woken once; a
    // frame that it does not take goes the way of a single send.
    for (std::size_t i = 0; i < pendingCount_;) {
        std::uint32_t taken = 0;
        simhub_port_send_frames(port_, pending_.data() + i, static_cast<std::uint32_t>(pendingCount_ - i), &taken);
        sent_ += taken;
        i += taken;
        if (taken != 0) {
            stalled_ = false;
        }
        if (i < pendingCount_) {
            Transmit(pending_[i]); // the frame not taken: its wait for room, or its failure
            ++i;
        }
    }
    pendingCount_ = 0;
    // The devices were called with a time from before the wait, so their timeouts for answers
    // would run out too early. Every sender of the batch is told, including those whose frames
    // left before the wait.
    if (roomWaits_ != waitsBefore) {
        const std::uint64_t sentAt = GetTickCount64();
        pendingSenders_.ForEach([&](std::size_t device) { devices_[device]->FramesSent(sentAt); });
    }
    pendingSenders_ = {};
}

void DeviceSet::PowerOn(std::uint64_t now)
{
    // A device enters the routes in its own FlushFrom, so at the first power-on the boot frames of
    // earlier devices do not reach later ones.
    for (std::size_t device = 0; device < devices_.size(); ++device) {
        scratch_.Clear();
        devices_[device]->PowerOn(now, scratch_);
        FlushFrom(device, scratch_, now);
    }
    SendPending();
}

void DeviceSet::Receive(const CanFrame& frame, std::uint64_t now)
{
    // The receivers are fixed before the first one runs; what it changes counts from the next
    // frame on. Nested deliveries use answers_, so they never overwrite scratch_.
    routes_.Wanting(frame.id).ForEach([&](std::size_t device) {
        scratch_.Clear();
        devices_[device]->HandleFrame(frame, now, scratch_);
        FlushFrom(device, scratch_, now);
    });
    SendPending();
}

void DeviceSet::Tick(std::uint64_t now)
{
    for (std::size_t device = 0; device < devices_.size(); ++device) {
        // Read at the device's turn, so a deadline that an earlier device's frame has just moved
        // already counts. One equal to now is due.
        if (deadlines_[device] > now) {
            continue;
        }
        scratch_.Clear();
        devices_[device]->Tick(now, scratch_);
        FlushFrom(device, scratch_, now);
    }
    SendPending();
}

void DeviceSet::ReportStatus() const
{
    FILETIME created{}, exited{}, kernel{}, user{};
    double processorSeconds = 0.0;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        const auto ticks = [](const FILETIME& time) {
            // FILETIME splits a 64-bit count of 100 ns units into two halves: 15,000,000 units are
            // 1.5 s. If the query fails, the line shows 0.
            return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
        };
        processorSeconds = static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
    }
    std::printf("node: status: %u device%s, %u frames sent, %u waited for room in the transmit queue, %u could "
                "not be sent, processor time %.3f s\n",
                static_cast<unsigned>(devices_.size()), devices_.size() == 1 ? "" : "s", static_cast<unsigned>(sent_),
                static_cast<unsigned>(roomWaits_), static_cast<unsigned>(sendFailures_), processorSeconds);
    std::fflush(stdout);
}

std::uint32_t DeviceSet::WaitBudget(std::uint64_t now, std::uint32_t most) const
{
    std::uint64_t next = kNoDeadline;
    for (std::size_t device = 0; device < devices_.size(); ++device) {
        next = std::min(next, deadlines_[device]);
    }
    if (next <= now) {
        return 0;
    }
    // With now 1000 and the next deadline 1030, most 50 gives 30 and most 20 gives 20. The minimum
    // is taken in 64 bits, so a distant deadline is capped before the cast could cut it short.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(next - now, most));
}
