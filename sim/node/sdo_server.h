// The SDO server of the simulated node, as a state machine over request
// frames: expedited and segmented upload, expedited download, aborts. It
// knows nothing of the bus: the caller hands in the data of each frame that
// came to 0x600 + node-id and sends the answer to 0x580 + node-id.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/node/object_dictionary.h"

struct SdoServer {
    bool uploading = false; // a segmented upload is in progress
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint8_t toggle = 0;  // the toggle bit the next segment request must carry
    std::uint32_t size = 0;   // bytes of the value being uploaded
    std::uint32_t offset = 0; // bytes already sent
    std::array<std::uint8_t, kMaxObjectSize> value{}; // the value as it was when the upload began
};

// What a request led to, for the node's report.
enum class SdoEvent {
    None,            // nothing worth reporting (a middle segment)
    UploadExpedited, // the whole value went in the answer
    UploadStarted,   // a segmented upload began
    UploadFinished,  // the last segment went out
    Downloaded,      // an expedited download was written
    AbortSent,       // the server aborted; abortCode says why
    AbortReceived,   // the client aborted
};

struct SdoReply {
    bool answer = false; // send data to 0x580 + node-id
    std::array<std::uint8_t, 8> data{};
    SdoEvent event = SdoEvent::None;
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    std::uint32_t size = 0;      // bytes of the value (uploads and downloads)
    std::uint32_t abortCode = 0; // AbortSent, AbortReceived
};

// request: the data bytes of one frame; missing bytes of a short frame count as 0.
SdoReply HandleSdoRequest(SdoServer& server, NodeObjects& objects, std::span<const std::uint8_t> request);
