// The console's SDO client: expedited and segmented uploads and downloads of
// one object over a CAN line.
#include "field/console/sdo_client.h"

#include <algorithm>
#include <optional>

#include "canopen/connection_set.h"
#include "canopen/sdo_command.h"
#include "canopen/sdo_abort.h"

namespace {

struct Transfer {
    CanLink& link;
    std::uint8_t node;
    std::uint16_t index;
    std::uint8_t subIndex;
    std::uint32_t timeoutMs;
};

CanFrame Request(const Transfer& transfer, std::uint8_t byte0)
{
    CanFrame frame{};
    frame.id = kSdoRequestBase + transfer.node;
    frame.dlc = 8;
    frame.data[0] = byte0;
    return frame;
}

CanFrame ObjectRequest(const Transfer& transfer, std::uint8_t byte0)
{
    CanFrame frame = Request(transfer, byte0);
    frame.data[1] = static_cast<std::uint8_t>(transfer.index);
    frame.data[2] = static_cast<std::uint8_t>(transfer.index >> 8);
    frame.data[3] = transfer.subIndex;
    return frame;
}

SdoUploadResult ClientAbort(const Transfer& transfer, std::uint32_t code, const char* detail)
{
    CanFrame abort = ObjectRequest(transfer, static_cast<std::uint8_t>(kCcsAbort << kSdoCommandShift));
    WriteLe32(&abort.data[4], code);
    transfer.link.Send(abort); // the transfer ends either way
    SdoUploadResult result;
    result.outcome = SdoOutcome::ClientAbort;
    result.abortCode = code;
    result.detail = detail;
    return result;
}

SdoUploadResult ServerAbort(const CanFrame& answer)
{
    SdoUploadResult result;
    result.outcome = SdoOutcome::ServerAbort;
    result.abortCode = ReadLe32(&answer.data[4]);
    return result;
}

bool NamesObject(const Transfer& transfer, const CanFrame& answer)
{
    return answer.data[1] == static_cast<std::uint8_t>(transfer.index) &&
           answer.data[2] == static_cast<std::uint8_t>(transfer.index >> 8) && answer.data[3] == transfer.subIndex;
}

// Sends a request and takes the server's answer, which must be 8 bytes long
// (as every SDO frame) and carry the server command specifier `expected`.
// Returns how the transfer ends when the answer is missing or not that one;
// nothing when it is.
std::optional<SdoUploadResult> Ask(const Transfer& transfer, const CanFrame& request, std::uint8_t expected,
                                   const char* unexpected, CanFrame& answer)
{
    if (!transfer.link.Send(request)) {
        SdoUploadResult result;
        result.outcome = SdoOutcome::SendFailed;
        result.detail = "the driver did not send the request";
        return result;
    }
    if (!transfer.link.Receive(kSdoResponseBase + transfer.node, answer, transfer.timeoutMs)) {
        return ClientAbort(transfer, kAbortTimeout, "no answer from the node in time");
    }
    if (answer.dlc != 8) {
        return ClientAbort(transfer, kAbortCommand, "the answer is not 8 bytes long");
    }
    const std::uint8_t command = SdoCommand(answer.data[0]);
    if (command == kScsAbort) {
        return ServerAbort(answer);
    }
    if (command != expected) {
        return ClientAbort(transfer, kAbortCommand, unexpected);
    }
    return std::nullopt;
}

SdoUploadResult Uploaded(std::uint32_t size, bool expedited)
{
    SdoUploadResult result;
    result.outcome = SdoOutcome::Done;
    result.size = size;
    result.expedited = expedited;
    return result;
}

SdoUploadResult TooLarge(const Transfer& transfer)
{
    return ClientAbort(transfer, kAbortOutOfMemory, "the value is larger than the upload buffer");
}

SdoUploadResult UploadSegments(const Transfer& transfer, bool sizeIndicated, std::uint32_t indicatedSize,
                               std::span<std::uint8_t> buffer)
{
    std::uint32_t received = 0;
    std::uint8_t toggle = 0;
    for (;;) {
        const CanFrame request =
            Request(transfer, static_cast<std::uint8_t>(kCcsUploadSegment << kSdoCommandShift | toggle));
        CanFrame answer{};
        if (const auto end =
                Ask(transfer, request, kScsUploadSegment, "unexpected answer to a segment request", answer)) {
            return *end;
        }
        const std::uint8_t byte0 = answer.data[0];
        if ((byte0 & kSdoToggleBit) != toggle) {
            return ClientAbort(transfer, kAbortToggle, "the segment has the wrong toggle bit");
        }
        const bool last = (byte0 & kSdoLastSegment) != 0;
        // The count of unused bytes is only valid in the last segment.
        const std::uint32_t count = last ? kSdoSegmentData - SdoSegmentUnused(byte0) : kSdoSegmentData;
        if (sizeIndicated && received + count > indicatedSize) {
            return ClientAbort(transfer, kAbortLengthTooHigh, "more data than the node announced");
        }
        if (received + count > buffer.size()) {
            return TooLarge(transfer);
        }
        std::copy_n(&answer.data[1], count, buffer.begin() + received);
        received += count;
        if (last) {
            if (sizeIndicated && received != indicatedSize) {
                return ClientAbort(transfer, kAbortLengthTooLow, "less data than the node announced");
            }
            return Uploaded(received, false);
        }
        toggle ^= kSdoToggleBit;
    }
}

} // namespace

SdoUploadResult SdoUpload(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                          std::span<std::uint8_t> buffer, std::uint32_t timeoutMs)
{
    const Transfer transfer{link, node, index, subIndex, timeoutMs};
    const CanFrame request = ObjectRequest(transfer, static_cast<std::uint8_t>(kCcsInitiateUpload << kSdoCommandShift));
    CanFrame answer{};
    if (const auto end =
            Ask(transfer, request, kScsInitiateUpload, "unexpected answer to the upload request", answer)) {
        return *end;
    }
    const std::uint8_t byte0 = answer.data[0];
    if (!NamesObject(transfer, answer)) {
        return ClientAbort(transfer, kAbortCommand, "the answer names another object");
    }
    const bool sizeIndicated = (byte0 & kSdoSizeIndicated) != 0;
    if ((byte0 & kSdoExpedited) != 0) {
        const std::uint32_t count = sizeIndicated ? kSdoExpeditedData - SdoExpeditedUnused(byte0) : kSdoExpeditedData;
        if (count > buffer.size()) {
            return TooLarge(transfer);
        }
        std::copy_n(&answer.data[4], count, buffer.begin());
        return Uploaded(count, true);
    }
    const std::uint32_t indicatedSize = sizeIndicated ? ReadLe32(&answer.data[4]) : 0;
    if (sizeIndicated && indicatedSize > buffer.size()) {
        return TooLarge(transfer);
    }
    return UploadSegments(transfer, sizeIndicated, indicatedSize, buffer);
}

SdoUploadResult SdoDownloadExpedited(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                                     std::span<const std::uint8_t> data, std::uint32_t timeoutMs)
{
    const Transfer transfer{link, node, index, subIndex, timeoutMs};
    const std::size_t size = std::min<std::size_t>(data.size(), kSdoExpeditedData);
    const auto unused = static_cast<std::uint8_t>((kSdoExpeditedData - size) << 2);
    CanFrame request = ObjectRequest(
        transfer,
        static_cast<std::uint8_t>(kCcsInitiateDownload << kSdoCommandShift | unused | kSdoExpedited | kSdoSizeIndicated));
    std::copy_n(data.begin(), size, request.data.begin() + 4);
    CanFrame answer{};
    if (const auto end = Ask(transfer, request, kScsInitiateDownload, "unexpected answer to the download", answer)) {
        return *end;
    }
    if (!NamesObject(transfer, answer)) {
        return ClientAbort(transfer, kAbortCommand, "the confirmation names another object");
    }
    SdoUploadResult result = Uploaded(static_cast<std::uint32_t>(size), true);
    return result;
}

SdoUploadResult SdoDownload(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                            std::span<const std::uint8_t> data, std::uint32_t timeoutMs)
{
    if (!data.empty() && data.size() <= kSdoExpeditedData) {
        return SdoDownloadExpedited(link, node, index, subIndex, data, timeoutMs);
    }
    const Transfer transfer{link, node, index, subIndex, timeoutMs};
    CanFrame request = ObjectRequest(
        transfer, static_cast<std::uint8_t>(kCcsInitiateDownload << kSdoCommandShift | kSdoSizeIndicated));
    WriteLe32(&request.data[4], static_cast<std::uint32_t>(data.size()));
    CanFrame answer{};
    if (const auto end = Ask(transfer, request, kScsInitiateDownload, "unexpected answer to the download", answer)) {
        return *end;
    }
    if (!NamesObject(transfer, answer)) {
        return ClientAbort(transfer, kAbortCommand, "the confirmation names another object");
    }
    std::size_t sent = 0;
    std::uint8_t toggle = 0;
    do {
        const std::size_t count = std::min<std::size_t>(kSdoSegmentData, data.size() - sent);
        const bool last = sent + count == data.size();
        CanFrame segment = Request(
            transfer, static_cast<std::uint8_t>(kCcsDownloadSegment << kSdoCommandShift | toggle |
                                                (kSdoSegmentData - count) << 1 | (last ? kSdoLastSegment : 0)));
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(sent), count, segment.data.begin() + 1);
        if (const auto end =
                Ask(transfer, segment, kScsDownloadSegment, "unexpected answer to a download segment", answer)) {
            return *end;
        }
        if ((answer.data[0] & kSdoToggleBit) != toggle) {
            return ClientAbort(transfer, kAbortToggle, "the confirmation has the wrong toggle bit");
        }
        sent += count;
        toggle ^= kSdoToggleBit;
    } while (sent < data.size());
    return Uploaded(static_cast<std::uint32_t>(data.size()), false);
}
