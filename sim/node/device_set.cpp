// The devices of one node process on one bus port, each one's frames delivered
// to the others too.
#include "sim/node/device_set.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "toolkit/number_text.h"
#include "canopen/connection_set.h"
#include "canopen/eds_reader.h"
#include "sim/frames/sim_frame.h"
#include "sim/node/built_in_dictionary.h"
#include "sim/node/device_file.h"
#include "sim/node/node_report.h"

namespace {

constexpr std::uint32_t kMaxDeliveryDepth = 4; // a device answering a device answering ...

} // namespace

bool ParseDeviceSpec(std::string_view text, DeviceSpec& spec, LineBuffer& error)
{
    const std::size_t colon = text.rfind(':');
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
            found = descriptions.emplace(spec.file, std::move(description)).first;
        }
        ObjectDictionary dictionary;
        std::vector<EdsDeviation> deviations;
        const bool built = BuildDevice(found->second, spec.nodeId, reading, dictionary, deviations, error);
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
    return true;
}

VirtualDevice* DeviceSet::Find(std::uint8_t nodeId) const
{
    for (const auto& device : devices_) {
        if (device->NodeId() == nodeId) {
            return device.get();
        }
    }
    return nullptr;
}

void DeviceSet::Transmit(const CanFrame& frame)
{
    const SimFrame sim = ToSimFrame(frame);
    if (simhub_port_send(port_, &sim) != 1) {
        if (sendFailures_++ == 0) {
            std::printf("node: could not send a frame to %03X\n", static_cast<unsigned>(frame.id));
            std::fflush(stdout);
        }
    }
}

void DeviceSet::ListenFor()
{
    if (port_ < 0) {
        return;
    }
    WantedIdentifiers wanted;
    for (const auto& device : devices_) {
        device->AddWantedIdentifiers(wanted);
        if (wanted.Full()) {
            break; // every frame: no need to look further
        }
    }
    if (filtered_ && wanted == listening_) {
        return;
    }
    static_assert(WantedIdentifiers::kCapacity <= SIMHUB_MAX_FILTERS);
    std::array<SimFilter, WantedIdentifiers::kCapacity> filters{};
    for (std::size_t i = 0; i < wanted.Count(); ++i) {
        filters[i] = SimFilter{wanted[i].id, wanted[i].mask};
    }
    // Too many to name (many devices): every frame, as without filters.
    const auto count = static_cast<std::uint32_t>(wanted.Full() ? 0 : wanted.Count());
    simhub_port_set_filters(port_, filters.data(), count);
    listening_ = wanted;
    filtered_ = true;
}

void DeviceSet::Flush(const VirtualDevice* sender, FrameOutbox& out, std::uint64_t now)
{
    if (out.Frames().empty()) {
        return;
    }
    ListenFor();
    // The frames are copied out first: delivering them may fill outboxes again.
    std::array<CanFrame, FrameOutbox::kCapacity> frames{};
    const std::size_t count = out.Frames().size();
    std::copy(out.Frames().begin(), out.Frames().end(), frames.begin());
    out.Clear();
    for (std::size_t i = 0; i < count; ++i) {
        Transmit(frames[i]);
    }
    if (devices_.size() < 2 || depth_ >= kMaxDeliveryDepth) {
        return;
    }
    ++depth_;
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& device : devices_) {
            if (device.get() != sender) {
                FrameOutbox answers;
                device->HandleFrame(frames[i], now, answers);
                Flush(device.get(), answers, now);
            }
        }
    }
    --depth_;
}

void DeviceSet::PowerOn(std::uint64_t now)
{
    for (const auto& device : devices_) {
        FrameOutbox out;
        device->PowerOn(now, out);
        Flush(device.get(), out, now);
    }
}

void DeviceSet::Receive(const CanFrame& frame, std::uint64_t now)
{
    for (const auto& device : devices_) {
        scratch_.Clear();
        device->HandleFrame(frame, now, scratch_);
        Flush(device.get(), scratch_, now);
    }
}

void DeviceSet::Tick(std::uint64_t now)
{
    for (const auto& device : devices_) {
        if (device->NextDeadline() > now) {
            continue;
        }
        scratch_.Clear();
        device->Tick(now, scratch_);
        Flush(device.get(), scratch_, now);
    }
}

std::uint32_t DeviceSet::WaitBudget(std::uint64_t now, std::uint32_t most) const
{
    std::uint64_t next = kNoDeadline;
    for (const auto& device : devices_) {
        next = std::min(next, device->NextDeadline());
    }
    if (next <= now) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(next - now, most));
}
