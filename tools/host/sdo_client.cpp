#include "host/sdo_client.h"

#include <algorithm>

#include "common/canopen.h"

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

// Sends a request and waits for the server's answer; every SDO frame has 8 bytes.
enum class Exchange { Answered, NoAnswer, Malformed, SendFailed };

Exchange Ask(const Transfer& transfer, const CanFrame& request, CanFrame& answer)
{
    if (!transfer.link.Send(request)) {
        return Exchange::SendFailed;
    }
    if (!transfer.link.Receive(kSdoResponseBase + transfer.node, answer, transfer.timeoutMs)) {
        return Exchange::NoAnswer;
    }
    return answer.dlc == 8 ? Exchange::Answered : Exchange::Malformed;
}

SdoUploadResult ExchangeFailure(const Transfer& transfer, Exchange exchange)
{
    if (exchange == Exchange::SendFailed) {
        SdoUploadResult result;
        result.outcome = SdoOutcome::SendFailed;
        result.detail = "the driver did not send the request";
        return result;
    }
    if (exchange == Exchange::NoAnswer) {
        return ClientAbort(transfer, kAbortTimeout, "no answer from the node in time");
    }
    return ClientAbort(transfer, kAbortCommand, "the answer is not 8 bytes long");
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
        const Exchange exchange = Ask(transfer, request, answer);
        if (exchange != Exchange::Answered) {
            return ExchangeFailure(transfer, exchange);
        }
        const std::uint8_t byte0 = answer.data[0];
        if (SdoCommand(byte0) == kScsAbort) {
            return ServerAbort(answer);
        }
        if (SdoCommand(byte0) != kScsUploadSegment) {
            return ClientAbort(transfer, kAbortCommand, "unexpected answer to a segment request");
        }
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
            return ClientAbort(transfer, kAbortOutOfMemory, "the value is larger than the upload buffer");
        }
        std::copy_n(&answer.data[1], count, buffer.begin() + received);
        received += count;
        if (last) {
            if (sizeIndicated && received != indicatedSize) {
                return ClientAbort(transfer, kAbortLengthTooLow, "less data than the node announced");
            }
            SdoUploadResult result;
            result.outcome = SdoOutcome::Done;
            result.size = received;
            return result;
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
    const Exchange exchange = Ask(transfer, request, answer);
    if (exchange != Exchange::Answered) {
        return ExchangeFailure(transfer, exchange);
    }
    const std::uint8_t byte0 = answer.data[0];
    if (SdoCommand(byte0) == kScsAbort) {
        return ServerAbort(answer);
    }
    if (SdoCommand(byte0) != kScsInitiateUpload) {
        return ClientAbort(transfer, kAbortCommand, "unexpected answer to the upload request");
    }
    if (!NamesObject(transfer, answer)) {
        return ClientAbort(transfer, kAbortCommand, "the answer names another object");
    }
    const bool sizeIndicated = (byte0 & kSdoSizeIndicated) != 0;
    if ((byte0 & kSdoExpedited) != 0) {
        const std::uint32_t count = sizeIndicated ? kSdoExpeditedData - SdoExpeditedUnused(byte0) : kSdoExpeditedData;
        if (count > buffer.size()) {
            return ClientAbort(transfer, kAbortOutOfMemory, "the value is larger than the upload buffer");
        }
        std::copy_n(&answer.data[4], count, buffer.begin());
        SdoUploadResult result;
        result.outcome = SdoOutcome::Done;
        result.size = count;
        result.expedited = true;
        return result;
    }
    const std::uint32_t indicatedSize = sizeIndicated ? ReadLe32(&answer.data[4]) : 0;
    if (sizeIndicated && indicatedSize > buffer.size()) {
        return ClientAbort(transfer, kAbortOutOfMemory, "the value is larger than the upload buffer");
    }
    return UploadSegments(transfer, sizeIndicated, indicatedSize, buffer);
}
