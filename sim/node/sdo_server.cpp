// The SDO server's state machine: expedited, segmented and block transfers,
// with their aborts.
#include "sim/node/sdo_server.h"

#include "canopen/nmt.h"
#include "canopen/sdo_abort.h"
#include "canopen/sdo_command.h"

#include <algorithm>

namespace {

using Request = std::array<std::uint8_t, 8>;

std::uint16_t IndexOf(const Request& request) { return static_cast<std::uint16_t>(request[1] | request[2] << 8); }

// Adds one answer frame of the multiplexed form: byte 0, index, sub-index.
SdoFrameData& AddFrame(SdoReply& reply)
{
    SdoFrameData& frame = reply.frames[reply.count++];
    frame = {};
    return frame;
}

SdoFrameData& AddAnswer(SdoReply& reply, std::uint8_t byte0, std::uint16_t index, std::uint8_t subIndex)
{
    SdoFrameData& frame = AddFrame(reply);
    frame[0] = byte0;
    frame[1] = static_cast<std::uint8_t>(index);
    frame[2] = static_cast<std::uint8_t>(index >> 8);
    frame[3] = subIndex;
    return frame;
}

SdoReply Reply(SdoEvent event, std::uint16_t index, std::uint8_t subIndex)
{
    SdoReply reply;
    reply.event = event;
    reply.index = index;
    reply.subIndex = subIndex;
    return reply;
}

bool InBlockTransfer(const SdoServer& server)
{
    return server.phase >= SdoPhase::BlockUploadStart && server.phase <= SdoPhase::BlockDownloadEnd;
}

SdoReply Abort(SdoServer& server, std::uint16_t index, std::uint8_t subIndex, std::uint32_t code)
{
    SdoReply reply = Reply(SdoEvent::AbortSent, index, subIndex);
    reply.block = InBlockTransfer(server);
    server.phase = SdoPhase::Idle;
    SdoFrameData& frame = AddAnswer(reply, static_cast<std::uint8_t>(kScsAbort << kSdoCommandShift), index, subIndex);
    WriteLe32(&frame[4], code);
    reply.abortCode = code;
    return reply;
}

// Aborts the transfer in progress under its own index and sub-index; a
// frame that belongs to no transfer gets an abort that names no object.
SdoReply AbortTransfer(SdoServer& server, std::uint32_t code)
{
    if (server.phase == SdoPhase::Idle) {
        return Abort(server, 0, 0, code);
    }
    return Abort(server, server.index, server.subIndex, code);
}

void Begin(SdoServer& server, SdoPhase phase, std::uint16_t index, std::uint8_t subIndex, std::uint64_t nowMs)
{
    server.phase = phase;
    server.index = index;
    server.subIndex = subIndex;
    server.toggle = 0;
    server.offset = 0;
    server.sequence = 0;
    server.deadlineMs = nowMs + server.timeoutMs;
}

// Reads the object into the server's buffer.
std::uint32_t Load(SdoServer& server, const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t subIndex)
{
    return dictionary.Read(index, subIndex, server.buffer, server.size);
}

// The object a download goes to, checked for access and, when the client
// gave it, the size (which is then bounded by the object's storage, and so
// by the server's buffer); 0 or an abort code.
std::uint32_t CheckDownload(const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t subIndex,
                            bool sizeIndicated, std::uint32_t size)
{
    const ObjectEntry* entry = dictionary.Find(index, subIndex);
    if (entry == nullptr) {
        return dictionary.MissingAbort(index);
    }
    if (!sizeIndicated) {
        return dictionary.CheckAccess(*entry, DataTypeSize(entry->dataType), WriteOrigin::Sdo);
    }
    return dictionary.CheckAccess(*entry, size, WriteOrigin::Sdo);
}

// Writes what a segmented or block download brought, and ends the transfer.
SdoReply Store(SdoServer& server, ObjectDictionary& dictionary, SdoReply reply)
{
    const std::uint32_t abortCode =
        dictionary.Write(server.index, server.subIndex, std::span(server.buffer).first(server.offset));
    if (abortCode != 0) {
        return AbortTransfer(server, abortCode);
    }
    server.phase = SdoPhase::Idle;
    reply.event = SdoEvent::Downloaded;
    reply.size = server.offset;
    return reply;
}

// --- expedited and segmented upload ---

SdoReply InitiateUpload(SdoServer& server, const ObjectDictionary& dictionary, const Request& request,
                        std::uint64_t nowMs)
{
    const std::uint16_t index = IndexOf(request);
    const std::uint8_t subIndex = request[3];
    server.phase = SdoPhase::Idle; // a new request ends any transfer in progress
    if (const std::uint32_t abortCode = Load(server, dictionary, index, subIndex); abortCode != 0) {
        return Abort(server, index, subIndex, abortCode);
    }
    constexpr std::uint8_t kInitiate = kScsInitiateUpload << kSdoCommandShift;
    if (server.size <= kSdoExpeditedData && server.size > 0) {
        const auto unused = static_cast<std::uint8_t>((kSdoExpeditedData - server.size) << 2);
        SdoReply reply = Reply(SdoEvent::UploadExpedited, index, subIndex);
        SdoFrameData& frame = AddAnswer(
            reply, static_cast<std::uint8_t>(kInitiate | unused | kSdoExpedited | kSdoSizeIndicated), index, subIndex);
        std::copy_n(server.buffer.begin(), server.size, &frame[4]);
        reply.size = server.size;
        return reply;
    }
    // Longer values, and an empty string (which an expedited answer cannot carry), go in segments.
    Begin(server, SdoPhase::Uploading, index, subIndex, nowMs);
    SdoReply reply = Reply(SdoEvent::UploadStarted, index, subIndex);
    SdoFrameData& frame = AddAnswer(reply, static_cast<std::uint8_t>(kInitiate | kSdoSizeIndicated), index, subIndex);
    WriteLe32(&frame[4], server.size);
    reply.size = server.size;
    return reply;
}

SdoReply UploadSegment(SdoServer& server, const Request& request, std::uint64_t nowMs)
{
    if (server.phase != SdoPhase::Uploading) {
        return AbortTransfer(server, kAbortCommand);
    }
    if ((request[0] & kSdoToggleBit) != server.toggle) {
        return AbortTransfer(server, kAbortToggle);
    }
    const std::uint32_t count = std::min(kSdoSegmentData, server.size - server.offset);
    const bool last = server.offset + count == server.size;
    SdoReply reply = Reply(SdoEvent::None, server.index, server.subIndex);
    SdoFrameData& frame = AddFrame(reply);
    frame[0] = static_cast<std::uint8_t>(kScsUploadSegment << kSdoCommandShift | server.toggle |
                                         (kSdoSegmentData - count) << 1 | (last ? kSdoLastSegment : 0));
    std::copy_n(server.buffer.begin() + server.offset, count, &frame[1]);
    server.offset += count;
    server.toggle ^= kSdoToggleBit;
    server.deadlineMs = nowMs + server.timeoutMs;
    if (last) {
        server.phase = SdoPhase::Idle;
        reply.event = SdoEvent::UploadFinished;
        reply.size = server.size;
    }
    return reply;
}

// --- expedited and segmented download ---

SdoReply InitiateDownload(SdoServer& server, ObjectDictionary& dictionary, const Request& request,
                          std::uint64_t nowMs)
{
    const std::uint16_t index = IndexOf(request);
    const std::uint8_t subIndex = request[3];
    server.phase = SdoPhase::Idle;
    const bool sizeIndicated = (request[0] & kSdoSizeIndicated) != 0;
    constexpr std::uint8_t kConfirm = kScsInitiateDownload << kSdoCommandShift;
    if ((request[0] & kSdoExpedited) != 0) {
        std::uint32_t count =
            sizeIndicated ? kSdoExpeditedData - SdoExpeditedUnused(request[0]) : kSdoExpeditedData;
        if (!sizeIndicated) {
            // Without a size the object takes its own size from the front.
            const ObjectEntry* entry = dictionary.Find(index, subIndex);
            if (entry != nullptr && IsNumeric(entry->dataType)) {
                count = std::min(count, DataTypeSize(entry->dataType));
            }
        }
        const std::uint32_t abortCode =
            dictionary.Write(index, subIndex, std::span<const std::uint8_t>(&request[4], count));
        if (abortCode != 0) {
            return Abort(server, index, subIndex, abortCode);
        }
        SdoReply reply = Reply(SdoEvent::Downloaded, index, subIndex);
        AddAnswer(reply, kConfirm, index, subIndex);
        reply.size = count;
        return reply;
    }
    const std::uint32_t size = ReadLe32(&request[4]);
    if (const std::uint32_t abortCode = CheckDownload(dictionary, index, subIndex, sizeIndicated, size);
        abortCode != 0) {
        return Abort(server, index, subIndex, abortCode);
    }
    Begin(server, SdoPhase::Downloading, index, subIndex, nowMs);
    server.sizeIndicated = sizeIndicated;
    server.size = sizeIndicated ? size : 0;
    SdoReply reply = Reply(SdoEvent::DownloadStarted, index, subIndex);
    reply.size = server.size;
    AddAnswer(reply, kConfirm, index, subIndex);
    return reply;
}

SdoReply DownloadSegment(SdoServer& server, ObjectDictionary& dictionary, const Request& request,
                         std::uint64_t nowMs)
{
    if (server.phase != SdoPhase::Downloading) {
        return AbortTransfer(server, kAbortCommand);
    }
    if ((request[0] & kSdoToggleBit) != server.toggle) {
        return AbortTransfer(server, kAbortToggle);
    }
    const std::uint32_t count = kSdoSegmentData - SdoSegmentUnused(request[0]);
    const bool last = (request[0] & kSdoLastSegment) != 0;
    const std::uint32_t limit = server.sizeIndicated ? server.size : kMaxValueSize;
    if (server.offset + count > limit) {
        return AbortTransfer(server, kAbortLengthTooHigh);
    }
    std::copy_n(&request[1], count, server.buffer.begin() + server.offset);
    server.offset += count;
    if (last && server.sizeIndicated && server.offset != server.size) {
        return AbortTransfer(server, kAbortLengthTooLow);
    }
    SdoReply reply = Reply(SdoEvent::None, server.index, server.subIndex);
    SdoFrameData& frame = AddFrame(reply);
    frame[0] = static_cast<std::uint8_t>(kScsDownloadSegment << kSdoCommandShift | server.toggle);
    server.toggle ^= kSdoToggleBit;
    server.deadlineMs = nowMs + server.timeoutMs;
    if (!last) {
        return reply;
    }
    return Store(server, dictionary, reply);
}

// --- block upload ---

// Sends the segments of one block from server.offset, as many as the block holds.
void SendBlock(SdoServer& server, SdoReply& reply)
{
    server.blockStart = server.offset;
    server.sequence = 0;
    do { // at least one segment, which for an empty value holds nothing
        const std::uint32_t count = std::min(kSdoSegmentData, server.size - server.offset);
        ++server.sequence;
        SdoFrameData& frame = AddFrame(reply);
        const bool last = server.offset + count == server.size;
        frame[0] = static_cast<std::uint8_t>(server.sequence | (last ? kSdoBlockLastSegment : 0));
        std::copy_n(server.buffer.begin() + server.offset, count, &frame[1]);
        server.offset += count;
    } while (server.sequence < server.blockSize && server.offset < server.size);
    server.phase = SdoPhase::BlockUploading;
}

SdoReply BlockUpload(SdoServer& server, const ObjectDictionary& dictionary, const Request& request,
                     std::uint64_t nowMs)
{
    const std::uint8_t subcommand = request[0] & 0x03;
    if (subcommand == kSdoBlockInitiate) {
        const std::uint16_t index = IndexOf(request);
        const std::uint8_t subIndex = request[3];
        server.phase = SdoPhase::Idle;
        const std::uint8_t blockSize = request[4];
        if (blockSize == 0 || blockSize > kSdoMaxBlockSize) {
            return Abort(server, index, subIndex, kAbortBlockSize);
        }
        if (const std::uint32_t abortCode = Load(server, dictionary, index, subIndex); abortCode != 0) {
            return Abort(server, index, subIndex, abortCode);
        }
        const std::uint8_t threshold = request[5];
        if (threshold != 0 && server.size <= threshold) {
            // The protocol switch threshold: a value this short goes the plain way.
            Request upload{};
            upload[0] = kCcsInitiateUpload << kSdoCommandShift;
            std::copy_n(&request[1], 3, &upload[1]);
            return InitiateUpload(server, dictionary, upload, nowMs);
        }
        Begin(server, SdoPhase::BlockUploadStart, index, subIndex, nowMs);
        server.blockSize = blockSize;
        server.crc = (request[0] & kSdoBlockCrc) != 0;
        SdoReply reply = Reply(SdoEvent::UploadStarted, index, subIndex);
        reply.block = true;
        reply.size = server.size;
        SdoFrameData& frame = AddAnswer(
            reply,
            static_cast<std::uint8_t>(kScsBlockUpload << kSdoCommandShift | kSdoBlockCrc | kSdoBlockSizeIndicated |
                                      kSdoBlockInitiate),
            index, subIndex);
        WriteLe32(&frame[4], server.size);
        return reply;
    }
    SdoReply reply = Reply(SdoEvent::None, server.index, server.subIndex);
    reply.block = true;
    if (subcommand == kSdoBlockStartUpload) {
        if (server.phase != SdoPhase::BlockUploadStart) {
            return AbortTransfer(server, kAbortCommand);
        }
        SendBlock(server, reply);
        server.deadlineMs = nowMs + server.timeoutMs;
        return reply;
    }
    if (subcommand == kSdoBlockAck) {
        if (server.phase != SdoPhase::BlockUploading) {
            return AbortTransfer(server, kAbortCommand);
        }
        const std::uint8_t acknowledged = request[1];
        const std::uint8_t nextBlockSize = request[2];
        if (acknowledged > server.sequence) {
            return AbortTransfer(server, kAbortSequence);
        }
        if (nextBlockSize == 0 || nextBlockSize > kSdoMaxBlockSize) {
            return AbortTransfer(server, kAbortBlockSize);
        }
        // Segments after the last one acknowledged go again.
        server.offset = std::min(server.size, server.blockStart + acknowledged * kSdoSegmentData);
        server.blockSize = nextBlockSize;
        server.deadlineMs = nowMs + server.timeoutMs;
        if (server.offset < server.size) {
            SendBlock(server, reply);
            return reply;
        }
        server.phase = SdoPhase::BlockUploadEnd;
        const std::uint32_t lastCount = server.size == 0 ? 0 : (server.size - 1) % kSdoSegmentData + 1;
        SdoFrameData& frame = AddFrame(reply);
        frame[0] = static_cast<std::uint8_t>(kScsBlockUpload << kSdoCommandShift |
                                             (kSdoSegmentData - lastCount) << 2 | kSdoBlockEnd);
        const std::uint16_t crc = server.crc ? SdoBlockCrc(server.buffer.data(), server.size) : 0;
        frame[1] = static_cast<std::uint8_t>(crc);
        frame[2] = static_cast<std::uint8_t>(crc >> 8);
        return reply;
    }
    // kSdoBlockEnd: the client confirms the end.
    if (server.phase != SdoPhase::BlockUploadEnd) {
        return AbortTransfer(server, kAbortCommand);
    }
    server.phase = SdoPhase::Idle;
    reply.event = SdoEvent::UploadFinished;
    reply.size = server.size;
    return reply;
}

// --- block download ---

SdoReply BlockDownload(SdoServer& server, ObjectDictionary& dictionary, const Request& request,
                       std::uint64_t nowMs)
{
    if ((request[0] & 0x01) == kSdoBlockInitiate) {
        const std::uint16_t index = IndexOf(request);
        const std::uint8_t subIndex = request[3];
        server.phase = SdoPhase::Idle;
        const bool sizeIndicated = (request[0] & kSdoBlockSizeIndicated) != 0;
        const std::uint32_t size = ReadLe32(&request[4]);
        if (const std::uint32_t abortCode = CheckDownload(dictionary, index, subIndex, sizeIndicated, size);
            abortCode != 0) {
            return Abort(server, index, subIndex, abortCode);
        }
        Begin(server, SdoPhase::BlockDownloading, index, subIndex, nowMs);
        server.sizeIndicated = sizeIndicated;
        server.size = sizeIndicated ? size : 0;
        server.crc = (request[0] & kSdoBlockCrc) != 0;
        server.blockSize = kSdoServerBlockSize;
        SdoReply reply = Reply(SdoEvent::DownloadStarted, index, subIndex);
        reply.block = true;
        reply.size = server.size;
        SdoFrameData& frame = AddAnswer(
            reply, static_cast<std::uint8_t>(kScsBlockDownload << kSdoCommandShift | kSdoBlockCrc | kSdoBlockInitiate),
            index, subIndex);
        frame[4] = server.blockSize;
        return reply;
    }
    // The client's end: n and the CRC.
    if (server.phase != SdoPhase::BlockDownloadEnd) {
        return AbortTransfer(server, kAbortCommand);
    }
    const std::uint32_t unused = SdoBlockEndUnused(request[0]);
    if (unused > server.offset) {
        return AbortTransfer(server, kAbortCommand);
    }
    server.offset -= unused;
    if (server.sizeIndicated && server.offset != server.size) {
        return AbortTransfer(server, server.offset < server.size ? kAbortLengthTooLow : kAbortLengthTooHigh);
    }
    if (server.crc) {
        const std::uint16_t crc = static_cast<std::uint16_t>(request[1] | request[2] << 8);
        if (crc != SdoBlockCrc(server.buffer.data(), server.offset)) {
            return AbortTransfer(server, kAbortCrc);
        }
    }
    SdoReply reply = Reply(SdoEvent::None, server.index, server.subIndex);
    reply.block = true;
    AddFrame(reply)[0] = static_cast<std::uint8_t>(kScsBlockDownload << kSdoCommandShift | kSdoBlockEnd);
    return Store(server, dictionary, reply);
}

// A segment of a block download: byte 0 is c and the sequence number alone.
// Segments are taken in order only; at the end of the block (its last
// sequence number, or the last segment of the data) the acknowledgement tells
// the client the last one taken, and the client sends the rest again in a new
// block.
SdoReply BlockSegment(SdoServer& server, const Request& request, std::uint64_t nowMs)
{
    const std::uint8_t sequence = request[0] & kSdoBlockSequenceMask;
    const bool last = (request[0] & kSdoBlockLastSegment) != 0;
    if (sequence == 0 || sequence > server.blockSize) {
        return AbortTransfer(server, kAbortSequence);
    }
    server.deadlineMs = nowMs + server.timeoutMs;
    const bool inOrder = sequence == server.sequence + 1;
    if (inOrder) {
        const std::uint32_t limit = server.sizeIndicated ? server.size : kMaxValueSize;
        if (server.offset >= limit && !(server.offset == 0 && limit == 0)) {
            return AbortTransfer(server, kAbortLengthTooHigh);
        }
        // The buffer has a segment's room beyond the largest value; the
        // unused bytes of the last segment come off at the end.
        std::copy_n(&request[1], kSdoSegmentData, server.buffer.begin() + server.offset);
        server.offset += kSdoSegmentData;
        server.sequence = sequence;
    }
    SdoReply reply = Reply(SdoEvent::None, server.index, server.subIndex);
    reply.block = true;
    if (!last && sequence != server.blockSize) {
        return reply;
    }
    SdoFrameData& frame = AddFrame(reply);
    frame[0] = static_cast<std::uint8_t>(kScsBlockDownload << kSdoCommandShift | kSdoBlockAck);
    frame[1] = server.sequence;
    frame[2] = server.blockSize;
    if (inOrder && last) {
        server.phase = SdoPhase::BlockDownloadEnd;
    }
    server.sequence = 0;
    return reply;
}

} // namespace

SdoReply HandleSdoRequest(SdoServer& server, ObjectDictionary& dictionary, NmtState state,
                          std::span<const std::uint8_t> request, std::uint64_t nowMs)
{
    if (request.empty()) {
        return {};
    }
    if (state == NmtState::Stopped || state == NmtState::Initialising) {
        server.phase = SdoPhase::Idle;
        return {};
    }
    Request bytes{};
    std::copy_n(request.begin(), std::min<std::size_t>(request.size(), bytes.size()), bytes.begin());
    // While a block comes in every frame is a segment, but for an abort:
    // c set and sequence number 0, which no segment has.
    if (server.phase == SdoPhase::BlockDownloading && bytes[0] != kCcsAbort << kSdoCommandShift) {
        return BlockSegment(server, bytes, nowMs);
    }
    switch (SdoCommand(bytes[0])) {
    case kCcsInitiateUpload:
        return InitiateUpload(server, dictionary, bytes, nowMs);
    case kCcsUploadSegment:
        return UploadSegment(server, bytes, nowMs);
    case kCcsInitiateDownload:
        return InitiateDownload(server, dictionary, bytes, nowMs);
    case kCcsDownloadSegment:
        return DownloadSegment(server, dictionary, bytes, nowMs);
    case kCcsBlockUpload:
        return BlockUpload(server, dictionary, bytes, nowMs);
    case kCcsBlockDownload:
        return BlockDownload(server, dictionary, bytes, nowMs);
    case kCcsAbort: {
        SdoReply reply = Reply(SdoEvent::AbortReceived, IndexOf(bytes), bytes[3]);
        reply.block = InBlockTransfer(server);
        server.phase = SdoPhase::Idle;
        reply.abortCode = ReadLe32(&bytes[4]);
        return reply;
    }
    default: // command specifier 7
        if (server.phase != SdoPhase::Idle) {
            return AbortTransfer(server, kAbortCommand);
        }
        return Abort(server, IndexOf(bytes), bytes[3], kAbortCommand);
    }
}

SdoReply PollSdoTimeout(SdoServer& server, std::uint64_t nowMs)
{
    if (server.phase == SdoPhase::Idle || nowMs < server.deadlineMs) {
        return {};
    }
    return AbortTransfer(server, kAbortTimeout);
}

std::uint64_t SdoDeadline(const SdoServer& server) { return server.phase == SdoPhase::Idle ? 0 : server.deadlineMs; }
