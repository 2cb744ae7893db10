// The SDO protocol's frames: the command specifiers of byte 0 and their
// flags for expedited, segmented and block transfers, the CRC of a block
// transfer, and the little-endian fields. The SDO client of the host console
// and the SDO server of the simulated node both build and read frames with them.
#pragma once

#include <cstdint>

// SDO command specifiers: the top three bits of byte 0.
inline constexpr std::uint8_t kSdoCommandShift = 5;
inline constexpr std::uint8_t kSdoToggleBit = 0x10;

// Client command specifiers.
inline constexpr std::uint8_t kCcsDownloadSegment = 0;
inline constexpr std::uint8_t kCcsInitiateDownload = 1;
inline constexpr std::uint8_t kCcsInitiateUpload = 2;
inline constexpr std::uint8_t kCcsUploadSegment = 3;
inline constexpr std::uint8_t kCcsAbort = 4;
inline constexpr std::uint8_t kCcsBlockUpload = 5;
inline constexpr std::uint8_t kCcsBlockDownload = 6;
// Server command specifiers.
inline constexpr std::uint8_t kScsUploadSegment = 0;
inline constexpr std::uint8_t kScsDownloadSegment = 1;
inline constexpr std::uint8_t kScsInitiateUpload = 2;
inline constexpr std::uint8_t kScsInitiateDownload = 3;
inline constexpr std::uint8_t kScsAbort = 4;
inline constexpr std::uint8_t kScsBlockDownload = 5;
inline constexpr std::uint8_t kScsBlockUpload = 6;

constexpr std::uint8_t SdoCommand(std::uint8_t byte0) { return static_cast<std::uint8_t>(byte0 >> kSdoCommandShift); }

// Initiate flags (byte 0): e = expedited, s = size indicated, n = unused bytes.
inline constexpr std::uint8_t kSdoExpedited = 0x02;
inline constexpr std::uint8_t kSdoSizeIndicated = 0x01;
constexpr std::uint8_t SdoExpeditedUnused(std::uint8_t byte0) { return static_cast<std::uint8_t>((byte0 >> 2) & 0x03); }
// Segment flags (byte 0): c = last segment, n = unused bytes of 7.
inline constexpr std::uint8_t kSdoLastSegment = 0x01;
constexpr std::uint8_t SdoSegmentUnused(std::uint8_t byte0) { return static_cast<std::uint8_t>((byte0 >> 1) & 0x07); }
inline constexpr std::uint32_t kSdoSegmentData = 7;
inline constexpr std::uint32_t kSdoExpeditedData = 4;

// Block transfer (byte 0). Sub-commands of the client's block upload: bits 0-1;
// of its block download and of the server's answers: bit 0, bits 0-1 for an
// acknowledgement of a block download.
inline constexpr std::uint8_t kSdoBlockInitiate = 0;
inline constexpr std::uint8_t kSdoBlockEnd = 1;
inline constexpr std::uint8_t kSdoBlockAck = 2;
inline constexpr std::uint8_t kSdoBlockStartUpload = 3;
inline constexpr std::uint8_t kSdoBlockCrc = 0x04;          // cc / sc: CRC supported
inline constexpr std::uint8_t kSdoBlockSizeIndicated = 0x02; // s, in an initiate
// A segment of a block: c (no more segments) in bit 7, the sequence number 1 to 127 below it.
inline constexpr std::uint8_t kSdoBlockLastSegment = 0x80;
inline constexpr std::uint8_t kSdoBlockSequenceMask = 0x7F;
inline constexpr std::uint8_t kSdoMaxBlockSize = 127;
// The end of a block transfer: n, the bytes of the last segment that hold no data, in bits 2-4.
constexpr std::uint8_t SdoBlockEndUnused(std::uint8_t byte0) { return static_cast<std::uint8_t>((byte0 >> 2) & 0x07); }

// The CRC of a block transfer: CRC-16-CCITT, polynomial x^16 + x^12 + x^5 + 1, start value 0.
constexpr std::uint16_t SdoBlockCrc(const std::uint8_t* data, std::uint32_t size, std::uint16_t crc = 0)
{
    for (std::uint32_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// The check value of CRC-16-CCITT with start value 0 over "123456789".
static_assert([] {
    constexpr std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    return SdoBlockCrc(kCheck, sizeof kCheck);
}() == 0x31C3);

// Little-endian fields of SDO frames.
constexpr std::uint32_t ReadLe32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
constexpr void WriteLe32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}
