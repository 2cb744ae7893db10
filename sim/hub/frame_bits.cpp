// A CAN frame's length on the wire in bit times, stuff bits included.
#include "sim/hub/frame_bits.h"

#include <array>

namespace simhub {
namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kUnstuffedTail = 1 + 2 + 7 + 3; // CRC delimiter, ACK slot and delimiter, EOF, interframe space
constexpr uint32_t kMaxStuffedBits = 1 + 32 + 6 + 64 + 15; // SOF .. CRC of the longest (extended, 8 bytes) frame

// The bits from the start of frame to the end of the data field, most
// significant first, before stuffing.
class BitString {
public:
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = count; i-- > 0 && length_ < bits_.size();) {
            bits_[length_++] = static_cast<uint8_t>((value >> i) & 1u);
        }
    }
    // The CAN CRC-15 (x^15 + x^14 + x^10 + x^8 + x^7 + x^4 + x^3 + 1) of the bits so far.
    uint32_t Crc() const
    {
        uint32_t crc = 0;
        for (uint32_t i = 0; i < length_; ++i) {
            const uint32_t next = bits_[i] ^ ((crc >> 14) & 1u);
            crc = (crc << 1) & 0x7FFFu;
            if (next != 0) {
                crc ^= 0x4599u;
            }
        }
        return crc;
    }
    // Bits after stuffing: after five equal bits in a row the transmitter
    // sends one of the other level, which counts towards the next run.
    uint32_t StuffedLength() const
    {
        uint32_t total = 0;
        uint32_t run = 0;
        uint8_t last = 2;
        for (uint32_t i = 0; i < length_; ++i) {
            ++total;
            run = bits_[i] == last ? run + 1 : 1;
            last = bits_[i];
            if (run == 5) {
                ++total;
                last = static_cast<uint8_t>(last ^ 1u);
                run = 1;
            }
        }
        return total;
    }

private:
    std::array<uint8_t, kMaxStuffedBits> bits_{};
    uint32_t length_ = 0;
};

} // namespace

uint32_t FrameBits(const SimFrame& frame)
{
    const uint32_t dlc = frame.dlc & 0x0Fu;
    const uint32_t bytes = dlc < 8 ? dlc : 8;
    BitString bits;
    bits.Put(0, 1); // start of frame
    if (frame.id > kMaxStandardId) {
        bits.Put((frame.id >> 18) & 0x7FFu, 11);
        bits.Put(1, 1); // substitute remote request
        bits.Put(1, 1); // identifier extension
        bits.Put(frame.id & 0x3FFFFu, 18);
        bits.Put(0, 1); // data frame
        bits.Put(0, 2); // reserved r1, r0
    } else {
        bits.Put(frame.id, 11);
        bits.Put(0, 1); // data frame
        bits.Put(0, 1); // identifier extension: standard
        bits.Put(0, 1); // reserved r0
    }
    bits.Put(dlc, 4);
    for (uint32_t i = 0; i < bytes; ++i) {
        bits.Put(frame.data[i], 8);
    }
    bits.Put(bits.Crc(), 15);
    return bits.StuffedLength() + kUnstuffedTail;
}

} // namespace simhub
