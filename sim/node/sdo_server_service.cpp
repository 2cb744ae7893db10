// The SDO server as a device service: requests to 600h + node-id, answers to
// 580h + node-id, a transfer left hanging aborted when its time is up. An
// answer to 580h + node-id from the bus means another node has this node-id.
// Every SDO frame has 8 data bytes: a request with another data length code
// is ignored (no answer, nothing done, a transfer in progress goes on as if
// it had not come) and counted in the status line.
#include <algorithm>
#include <memory>

#include "canopen/connection_set.h"
#include "canopen/sdo_abort.h"
#include "sim/node/device_service.h"
#include "sim/node/node_report.h"
#include "sim/node/sdo_server.h"

namespace {

constexpr std::uint8_t kSdoFrameLength = 8;

class SdoServerService final : public DeviceService {
public:
    void Load(DeviceContext&) override { server_ = {}; }

    void AddWantedIdentifiers(const DeviceContext& device, WantedIdentifiers& wanted) const override
    {
        wanted.Add(kSdoRequestBase + device.NodeId());
        wanted.Add(kSdoResponseBase + device.NodeId()); // another node with this node-id
    }

    bool HandleFrame(DeviceContext& device, std::uint32_t id, std::span<const std::uint8_t> data) override
    {
        if (id == kSdoRequestBase + device.NodeId()) {
            if (device.FrameDlc() != kSdoFrameLength) {
                ++wrongLength_;
                Report(device.NodeId(), "SDO request of %u bytes ignored", static_cast<unsigned>(device.FrameDlc()));
                return true;
            }
            Send(device, HandleSdoRequest(server_, device.Dictionary(), device.State(), data, device.Now()));
            return true;
        }
        if (id == kSdoResponseBase + device.NodeId()) {
            device.WarnTwin(id);
            return true;
        }
        return false;
    }

    void Tick(DeviceContext& device) override
    {
        if (SdoDeadline(server_) != 0 && device.Now() >= SdoDeadline(server_)) {
            Send(device, PollSdoTimeout(server_, device.Now()));
        }
    }

    // A block whose segments waited for the wire: the client's answer can
    // come only once they are out.
    void OnSent(DeviceContext&, std::uint64_t at) override
    {
        if (SdoDeadline(server_) != 0) {
            server_.deadlineMs = std::max(server_.deadlineMs, at + server_.timeoutMs);
        }
    }

    std::uint64_t NextDeadline(const DeviceContext&) const override
    {
        return SdoDeadline(server_) != 0 ? SdoDeadline(server_) : kNoDeadline;
    }

    // Only once there was one: the line stays as it was for a master that
    // keeps to 8 bytes.
    void AddStatus(LineBuffer& status) const override
    {
        if (wrongLength_ == 0) {
            return;
        }
        status.Format(", %u SDO requests of a wrong length ignored", static_cast<unsigned>(wrongLength_));
    }

private:
    static void Send(DeviceContext& device, const SdoReply& reply);

    SdoServer server_{};
    std::uint32_t wrongLength_ = 0; // requests whose data length code was not 8
};

void SdoServerService::Send(DeviceContext& device, const SdoReply& reply)
{
    const std::uint8_t nodeId = device.NodeId();
    for (const SdoFrameData& frame : reply.Frames()) {
        device.Out().Push(kSdoResponseBase + nodeId, frame);
    }
    const unsigned index = reply.index;
    const unsigned sub = reply.subIndex;
    const char* mode = reply.block ? "block" : "segmented";
    switch (reply.event) {
    case SdoEvent::UploadExpedited:
        Report(nodeId, "SDO upload %04X/%02X: %u bytes, expedited", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::UploadStarted:
        Report(nodeId, "SDO upload %04X/%02X: %u bytes, %s", index, sub, static_cast<unsigned>(reply.size), mode);
        break;
    case SdoEvent::DownloadStarted:
        Report(nodeId, "SDO download %04X/%02X: %s", index, sub, mode);
        break;
    case SdoEvent::Downloaded:
        Report(nodeId, "SDO download %04X/%02X: %u bytes written", index, sub, static_cast<unsigned>(reply.size));
        break;
    case SdoEvent::AbortSent:
        Report(nodeId, "SDO abort %04X/%02X: %08X (%s)", index, sub, static_cast<unsigned>(reply.abortCode),
               SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::AbortReceived:
        Report(nodeId, "SDO aborted by the client %04X/%02X: %08X (%s)", index, sub,
               static_cast<unsigned>(reply.abortCode), SdoAbortText(reply.abortCode));
        break;
    case SdoEvent::None:
    case SdoEvent::UploadFinished:
        break;
    }
}

} // namespace

std::unique_ptr<DeviceService> MakeSdoServerService(const ObjectDictionary&)
{
    return std::make_unique<SdoServerService>();
}
