// The emergency producer of a simulated device: EMCY frames to the COB-ID of
// 1014h, the error register (1001h) from the errors still present, and the
// pre-defined error field (1003h), the history of every error signalled,
// newest first, which only a write of 0 to its sub-index 0 empties. Raising
// or clearing an error never changes the NMT state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/node/frame_outbox.h"

inline constexpr std::uint16_t kEmcyErrorReset = 0x0000;
inline constexpr std::uint16_t kEmcyPdoLength = 0x8210;      // PDO not processed: length error
inline constexpr std::uint16_t kEmcyHeartbeatError = 0x8130; // life guard or heartbeat error
inline constexpr std::uint32_t kEmcyManufacturerBytes = 5;
inline constexpr std::uint32_t kErrorHistoryDepth = 8; // sub-indices 1 to 8 of 1003h
inline constexpr std::uint32_t kMaxActiveErrors = 8;
inline constexpr std::uint32_t kCobIdInvalid = 0x80000000; // bit 31 of a COB-ID: not used

struct Emergency {
    std::uint32_t cobId = 0x80;      // 1014h
    std::uint8_t errorRegister = 0;  // 1001h
    std::uint8_t historyCount = 0;   // 1003h sub-index 0
    std::array<std::uint32_t, kErrorHistoryDepth> history{}; // 1003h sub-indices 1..8, newest first
    std::uint8_t activeCount = 0;
    std::array<std::uint16_t, kMaxActiveErrors> active{}; // the errors not cleared yet
};

// The bits of the error register that an error code sets: bit 0 (generic) for
// every error, and the bit of its class (current, voltage, temperature,
// communication, device profile, manufacturer).
std::uint8_t ErrorRegisterBits(std::uint16_t code);

// Sends an EMCY with the code and up to five manufacturer-specific bytes, sets
// the error register and enters the error in the history. Code 0000h is the
// error reset: the same as ClearAllEmergencies.
void RaiseEmergency(Emergency& emcy, std::uint16_t code, std::span<const std::uint8_t> manufacturer,
                    FrameOutbox& out);
// Takes one error back (the register keeps the bits of the errors still
// present); when none is left, sends the error reset.
void ClearEmergency(Emergency& emcy, std::uint16_t code, FrameOutbox& out);
// Takes every error back and sends the error reset.
void ClearAllEmergencies(Emergency& emcy, FrameOutbox& out);
bool EmergencyActive(const Emergency& emcy, std::uint16_t code);
// A write of 0 to 1003h sub-index 0.
void ClearErrorHistory(Emergency& emcy);
