// The SDO server of one simulated device, as a state machine over request
// frames: expedited, segmented and block transfers in both directions, with
// the CiA 301 abort code for every refusal. It knows nothing of the bus: the
// caller hands in the data of each frame that came to 0x600 + node-id, with
// the device's NMT state and the time, and sends the answer frames to
// 0x580 + node-id in their order. A transfer that the client leaves hanging
// is aborted by PollSdoTimeout once its time is up.
//
// One server per device: a process that plays many devices keeps one each.
// While the device is stopped the server answers nothing and drops any
// transfer, as CiA 301 has it; a write that a state forbids is refused by the
// dictionary's write checks ("data cannot be transferred because of the
// present device state").
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "canopen/nmt.h"
#include "canopen/object_dictionary.h"
#include "canopen/sdo_command.h"

inline constexpr std::uint32_t kSdoDefaultTimeoutMs = 1000; // between two frames of a transfer
inline constexpr std::uint8_t kSdoServerBlockSize = 32;     // segments per block the server asks for

enum class SdoPhase : std::uint8_t {
    Idle,
    Uploading,          // segmented upload: waiting for the next segment request
    Downloading,        // segmented download: waiting for the next segment
    BlockUploadStart,   // block upload initiated: waiting for "start upload"
    BlockUploading,     // a block went out: waiting for its acknowledgement
    BlockUploadEnd,     // the end went out: waiting for the client's end
    BlockDownloading,   // waiting for the segments of a block
    BlockDownloadEnd,   // all segments in: waiting for the client's end with the CRC
};

struct SdoServer {
    std::uint32_t timeoutMs = kSdoDefaultTimeoutMs;
    SdoPhase phase = SdoPhase::Idle;
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint8_t toggle = 0;      // the toggle bit the next segment must carry
    bool sizeIndicated = false;   // download: the client gave the size
    bool crc = false;             // block transfer: both sides use the CRC
    std::uint8_t blockSize = 0;   // block transfer: segments per block
    std::uint8_t sequence = 0;    // block transfer: the last segment number sent or received in order
    std::uint32_t size = 0;       // bytes of the value (download: as the client indicated)
    std::uint32_t offset = 0;     // bytes sent, or received
    std::uint32_t blockStart = 0; // block upload: offset of the first segment of the block in flight
    std::uint64_t deadlineMs = 0; // when the transfer in progress times out
    // The value in transfer, with room for the unused bytes of the last
    // segment of a block beyond the largest value.
    std::array<std::uint8_t, kMaxValueSize + kSdoSegmentData> buffer{};
};

// What a request led to, for the device's report.
enum class SdoEvent {
    None,            // nothing worth reporting (a middle segment, a block acknowledged)
    UploadExpedited, // the whole value went in the answer
    UploadStarted,   // a segmented or block upload began
    UploadFinished,  // the last segment went out, or the block upload ended
    Downloaded,      // a download was written (expedited, segmented or block)
    DownloadStarted, // a segmented or block download began
    AbortSent,       // the server aborted; abortCode says why
    AbortReceived,   // the client aborted
};

using SdoFrameData = std::array<std::uint8_t, 8>;

struct SdoReply {
    std::array<SdoFrameData, kSdoMaxBlockSize> frames{}; // answers, in order: one, or the segments of a block
    std::uint8_t count = 0;
    SdoEvent event = SdoEvent::None;
    bool block = false;          // the transfer is a block transfer
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint32_t size = 0;      // bytes of the value (uploads and downloads)
    std::uint32_t abortCode = 0; // AbortSent, AbortReceived

    std::span<const SdoFrameData> Frames() const { return std::span(frames).first(count); }
};

// request: the data bytes of one frame (the device hands in only frames of 8
// bytes: a request of another length is ignored before it gets here).
SdoReply HandleSdoRequest(SdoServer& server, ObjectDictionary& dictionary, NmtState state,
                          std::span<const std::uint8_t> request, std::uint64_t nowMs);

// Aborts a transfer in progress whose time is up ("SDO protocol timed out").
SdoReply PollSdoTimeout(SdoServer& server, std::uint64_t nowMs);

// When the transfer in progress times out; 0 when there is none.
std::uint64_t SdoDeadline(const SdoServer& server);
