// The SDO client of the host console: reads and writes one object of a
// node's object dictionary, expedited (up to 4 bytes in the initiating pair
// of frames) or segmented (7 bytes per segment, alternating toggle bit).
// Requests go to 0x600 + node-id, answers come from 0x580 + node-id.
#pragma once

#include <cstdint>
#include <span>

#include "field/console/can_link.h"

enum class SdoOutcome {
    Done,
    ServerAbort, // the server aborted; abortCode is its code
    ClientAbort, // this client aborted (and said so on the bus); abortCode is the code it sent
    SendFailed,  // a request could not be sent
};

struct SdoUploadResult {
    SdoOutcome outcome = SdoOutcome::SendFailed;
    std::uint32_t abortCode = 0;
    std::uint32_t size = 0;     // bytes placed in the buffer
    bool expedited = false;
    const char* detail = "";    // for ClientAbort and SendFailed: what went wrong
};

// timeoutMs bounds the wait for each answer. Data that does not fit the
// buffer aborts the transfer with "out of memory".
SdoUploadResult SdoUpload(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                          std::span<std::uint8_t> buffer, std::uint32_t timeoutMs);

// SDO download, client side, expedited: writes 1 to 4 bytes into one object
// in a single request and waits for the node's confirmation. The result's
// size is the number of bytes written.
SdoUploadResult SdoDownloadExpedited(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                                     std::span<const std::uint8_t> data, std::uint32_t timeoutMs);

// SDO download, client side: expedited for 1 to 4 bytes, segmented with the
// size indicated for more (or for none). The result's size is the number of
// bytes written.
SdoUploadResult SdoDownload(CanLink& link, std::uint8_t node, std::uint16_t index, std::uint8_t subIndex,
                            std::span<const std::uint8_t> data, std::uint32_t timeoutMs);
