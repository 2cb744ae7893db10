// The EMCY producer: errors raised and cleared, the error register and the
// error history.
#include "sim/node/emergency.h"

#include <algorithm>

namespace {

// Keeps the list of errors still present and computes the error register from it after a change,
// so that the frame sent next carries the new value. Raising an error goes through the list, the
// history, the register and the frame in that order; clearing leaves the history alone. The caller
// owns both the Emergency and the outbox, and nothing is kept here between calls.
constexpr std::uint8_t kGeneric = 0x01;

// Code 8130h with register 11h and one byte 14h gives 30 81 11 14 00 00 00 00: low byte of the
// code first, unused bytes 0, a sixth manufacturer byte cut off.
void SendEmcy(const Emergency& emcy, std::uint16_t code, std::span<const std::uint8_t> manufacturer, FrameOutbox& out)
{
    if ((emcy.cobId & kCobIdInvalid) != 0) {
        return;
    }
    std::array<std::uint8_t, 8> data{};
    data[0] = static_cast<std::uint8_t>(code);
    data[1] = static_cast<std::uint8_t>(code >> 8);
    data[2] = emcy.errorRegister;
    std::copy_n(manufacturer.begin(), std::min<std::size_t>(manufacturer.size(), kEmcyManufacturerBytes), &data[3]);
    out.Push(emcy.cobId & kMaxExtendedId, data);
}

// Built anew from the list because errors share bits: taking out the bits of one cleared error
// could drop a bit that another still needs.
std::uint8_t RegisterOfActive(const Emergency& emcy)
{
    std::uint8_t bits = 0;
    for (std::uint8_t i = 0; i < emcy.activeCount; ++i) {
        bits |= ErrorRegisterBits(emcy.active[i]);
    }
    return bits;
}

void AddToHistory(Emergency& emcy, std::uint32_t entry)
{
    // Newest first; the oldest falls out of a full history.
    const std::size_t kept = std::min<std::size_t>(emcy.historyCount, kErrorHistoryDepth - 1);
    // Source and target overlap, so the copy has to run from the back. With kept at most 7, the
    // last entry written is index 7.
    std::copy_backward(emcy.history.begin(), emcy.history.begin() + static_cast<std::ptrdiff_t>(kept),
                       emcy.history.begin() + static_cast<std::ptrdiff_t>(kept) + 1);
    emcy.history[0] = entry;
    emcy.historyCount = static_cast<std::uint8_t>(kept + 1);
}

} // namespace

std::uint8_t ErrorRegisterBits(std::uint16_t code)
{
    if (code == kEmcyErrorReset) {
        return 0;
    }
    // The top hex digit is the class: 8130h gives 8, and so register bits 11h.
    switch (code >> 12) {
    case 0x2:
        return kGeneric | 0x02; // current
    case 0x3:
        return kGeneric | 0x04; // voltage
    case 0x4:
        return kGeneric | 0x08; // temperature
    case 0x8:
        return kGeneric | 0x10; // communication
    case 0x9:
        return kGeneric | 0x20; // external: device profile specific
    case 0xF:
        return (code >> 8) == 0xFF ? kGeneric | 0x80 : kGeneric; // manufacturer specific
    default:
        return kGeneric;
    }
}

bool EmergencyActive(const Emergency& emcy, std::uint16_t code)
{
    const auto end = emcy.active.begin() + emcy.activeCount;
    return std::find(emcy.active.begin(), end, code) != end;
}

void RaiseEmergency(Emergency& emcy, std::uint16_t code, std::span<const std::uint8_t> manufacturer,
                    FrameOutbox& out)
{
    if (code == kEmcyErrorReset) {
        ClearAllEmergencies(emcy, out);
        return;
    }
    // An error already present is not listed twice, but it is still entered in the history and
    // sent again.
    if (!EmergencyActive(emcy, code)) {
        if (emcy.activeCount == kMaxActiveErrors) { // the oldest gives way
            std::copy(emcy.active.begin() + 1, emcy.active.end(), emcy.active.begin());
            --emcy.activeCount;
        }
        emcy.active[emcy.activeCount++] = code;
    }
    std::uint32_t extra = 0; // 1003h keeps the first two manufacturer bytes beside the code
    for (std::size_t i = 0; i < std::min<std::size_t>(manufacturer.size(), 2); ++i) {
        extra |= static_cast<std::uint32_t>(manufacturer[i]) << (8 * i);
    }
    // Code 8130h with bytes 14h and 02h gives extra 0214h and the entry 02148130h.
    AddToHistory(emcy, code | extra << 16);
    emcy.errorRegister = RegisterOfActive(emcy);
    SendEmcy(emcy, code, manufacturer, out);
}

void ClearEmergency(Emergency& emcy, std::uint16_t code, FrameOutbox& out)
{
    if (!EmergencyActive(emcy, code)) {
        return;
    }
    const auto end = std::remove(emcy.active.begin(), emcy.active.begin() + emcy.activeCount, code);
    emcy.activeCount = static_cast<std::uint8_t>(end - emcy.active.begin());
    emcy.errorRegister = RegisterOfActive(emcy);
    // While other errors remain, only the register changes and no frame goes out.
    if (emcy.activeCount == 0) {
        SendEmcy(emcy, kEmcyErrorReset, {}, out);
    }
}

void ClearAllEmergencies(Emergency& emcy, FrameOutbox& out)
{
    emcy.activeCount = 0;
    emcy.errorRegister = 0;
    SendEmcy(emcy, kEmcyErrorReset, {}, out);
}

void ClearErrorHistory(Emergency& emcy)
{
    emcy.history.fill(0);
    emcy.historyCount = 0;
}
