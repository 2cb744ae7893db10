#include "sim/node/sdo_server.h"

#include <algorithm>

#include "toolkit/canopen.h"

namespace {

using Request = std::array<std::uint8_t, 8>;

std::uint16_t IndexOf(const Request& request) { return static_cast<std::uint16_t>(request[1] | request[2] << 8); }

SdoReply Answer(std::uint8_t byte0, std::uint16_t index, std::uint8_t subIndex, SdoEvent event)
{
    SdoReply reply;
    reply.answer = true;
    reply.data[0] = byte0;
    reply.data[1] = static_cast<std::uint8_t>(index);
    reply.data[2] = static_cast<std::uint8_t>(index >> 8);
    reply.data[3] = subIndex;
    reply.event = event;
    reply.index = index;
    reply.subIndex = subIndex;
    return reply;
}

SdoReply Abort(SdoServer& server, std::uint16_t index, std::uint8_t subIndex, std::uint32_t code)
{
    server.uploading = false;
    SdoReply reply = Answer(static_cast<std::uint8_t>(kScsAbort << kSdoCommandShift), index, subIndex,
                            SdoEvent::AbortSent);
    WriteLe32(&reply.data[4], code);
    reply.abortCode = code;
    return reply;
}

SdoReply InitiateUpload(SdoServer& server, const NodeObjects& objects, const Request& request)
{
    const std::uint16_t index = IndexOf(request);
    const std::uint8_t subIndex = request[3];
    server.uploading = false; // a new request ends any transfer in progress
    std::uint32_t size = 0;
    const std::uint32_t abortCode = ReadObject(objects, index, subIndex, server.value, size);
    if (abortCode != 0) {
        return Abort(server, index, subIndex, abortCode);
    }
    constexpr std::uint8_t kInitiate = kScsInitiateUpload << kSdoCommandShift;
    if (size <= kSdoExpeditedData) {
        const auto unused = static_cast<std::uint8_t>((kSdoExpeditedData - size) << 2);
        SdoReply reply = Answer(static_cast<std::uint8_t>(kInitiate | unused | kSdoExpedited | kSdoSizeIndicated),
                                index, subIndex, SdoEvent::UploadExpedited);
        std::copy_n(server.value.begin(), size, &reply.data[4]);
        reply.size = size;
        return reply;
    }
    server.uploading = true;
    server.index = index;
    server.subIndex = subIndex;
    server.toggle = 0;
    server.size = size;
    server.offset = 0;
    SdoReply reply = Answer(static_cast<std::uint8_t>(kInitiate | kSdoSizeIndicated), index, subIndex,
                            SdoEvent::UploadStarted);
    WriteLe32(&reply.data[4], size);
    reply.size = size;
    return reply;
}

SdoReply UploadSegment(SdoServer& server, const Request& request)
{
    if (!server.uploading) {
        return Abort(server, 0, 0, kAbortCommand);
    }
    if ((request[0] & kSdoToggleBit) != server.toggle) {
        return Abort(server, server.index, server.subIndex, kAbortToggle);
    }
    const std::uint32_t count = std::min(kSdoSegmentData, server.size - server.offset);
    const bool last = server.offset + count == server.size;
    const auto byte0 = static_cast<std::uint8_t>(kScsUploadSegment << kSdoCommandShift | server.toggle |
                                                 (kSdoSegmentData - count) << 1 | (last ? kSdoLastSegment : 0));
    SdoReply reply;
    reply.answer = true;
    reply.data[0] = byte0;
    std::copy_n(server.value.begin() + server.offset, count, &reply.data[1]);
    reply.index = server.index;
    reply.subIndex = server.subIndex;
    server.offset += count;
    server.toggle ^= kSdoToggleBit;
    if (last) {
        server.uploading = false;
        reply.event = SdoEvent::UploadFinished;
        reply.size = server.size;
    }
    return reply;
}

SdoReply InitiateDownload(SdoServer& server, NodeObjects& objects, const Request& request)
{
    const std::uint16_t index = IndexOf(request);
    const std::uint8_t subIndex = request[3];
    server.uploading = false;
    if ((request[0] & kSdoExpedited) == 0) {
        // Segmented downloads are not served: find out first whether the write could be made at all.
        const std::uint32_t abortCode = WriteObject(objects, index, subIndex, {}, false);
        return Abort(server, index, subIndex, abortCode == kAbortLengthTooLow ? kAbortCommand : abortCode);
    }
    const bool sizeIndicated = (request[0] & kSdoSizeIndicated) != 0;
    const std::uint32_t count = sizeIndicated ? kSdoExpeditedData - SdoExpeditedUnused(request[0]) : kSdoExpeditedData;
    const std::uint32_t abortCode =
        WriteObject(objects, index, subIndex, std::span<const std::uint8_t>(&request[4], count), sizeIndicated);
    if (abortCode != 0) {
        return Abort(server, index, subIndex, abortCode);
    }
    SdoReply reply = Answer(kScsInitiateDownload << kSdoCommandShift, index, subIndex, SdoEvent::Downloaded);
    reply.size = count;
    return reply;
}

} // namespace

SdoReply HandleSdoRequest(SdoServer& server, NodeObjects& objects, std::span<const std::uint8_t> request)
{
    if (request.empty()) {
        return {};
    }
    Request bytes{};
    std::copy_n(request.begin(), std::min<std::size_t>(request.size(), bytes.size()), bytes.begin());
    switch (SdoCommand(bytes[0])) {
    case kCcsInitiateUpload:
        return InitiateUpload(server, objects, bytes);
    case kCcsUploadSegment:
        return UploadSegment(server, bytes);
    case kCcsInitiateDownload:
        return InitiateDownload(server, objects, bytes);
    case kCcsAbort: {
        server.uploading = false;
        SdoReply reply;
        reply.event = SdoEvent::AbortReceived;
        reply.index = IndexOf(bytes);
        reply.subIndex = bytes[3];
        reply.abortCode = ReadLe32(&bytes[4]);
        return reply;
    }
    default: // download segments without a download, block transfers, unknown specifiers
        return Abort(server, server.uploading ? server.index : IndexOf(bytes),
                     server.uploading ? server.subIndex : bytes[3], kAbortCommand);
    }
}
