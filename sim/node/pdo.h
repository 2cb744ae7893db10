// Process data objects of a simulated device, as their communication and
// mapping parameters (1400h-1BFFh) set them up: when a TPDO goes out, and
// what a received RPDO writes. The device resolves each mapping entry to its
// object once, when the parameters change; sending then only copies bytes,
// receiving writes the mapped objects through the dictionary (limits, hooks).
//
// Transmission types: 0 acyclic synchronous (on the SYNC after an event),
// 1-240 on every n-th SYNC, 254/255 event-driven with the inhibit time and
// the event timer. Times are whole milliseconds: an inhibit time (in 100 us)
// is rounded up to the next millisecond.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "canopen/object_dictionary.h"
#include "sim/node/deadline.h"
#include "sim/node/frame_outbox.h"

inline constexpr std::uint32_t kMaxMappedObjects = 8;
inline constexpr std::uint32_t kMaxPdoBits = 64;
inline constexpr std::uint32_t kPdoCobIdInvalid = 0x80000000; // bit 31: the PDO does not exist
inline constexpr std::uint32_t kPdoCobIdNoRtr = 0x40000000;   // bit 30
inline constexpr std::uint8_t kMaxSyncCycle = 240;
inline constexpr std::uint8_t kEventDrivenMaker = 254;
inline constexpr std::uint8_t kEventDrivenProfile = 255;

// One mapping entry resolved to its object: entry is null for a dummy entry
// (received and dropped).
struct PdoSlot {
    const ObjectEntry* entry = nullptr;
    std::uint8_t length = 0; // bytes the entry takes in the frame
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
};

struct PdoMapping {
    std::array<PdoSlot, kMaxMappedObjects> slots{};
    std::uint8_t count = 0;
    std::uint8_t length = 0; // bytes of the whole PDO
};

struct Tpdo {
    std::uint16_t number = 0; // 1-based, for the report
    std::uint32_t cobId = kPdoCobIdInvalid;
    std::uint8_t type = 0;
    std::uint32_t inhibitMs = 0;
    std::uint16_t eventTimerMs = 0;
    PdoMapping mapping{};
    // What happens next.
    std::uint8_t syncCount = 0;
    bool eventPending = false;
    std::uint64_t inhibitUntil = 0;
    std::uint64_t eventTimerDue = kNoDeadline;
    std::uint32_t sent = 0;
};

struct Rpdo {
    std::uint16_t number = 0;
    std::uint32_t cobId = kPdoCobIdInvalid;
    std::uint8_t type = kEventDrivenProfile;
    PdoMapping mapping{};
    // A synchronous RPDO's data waits for the next SYNC.
    std::array<std::uint8_t, 8> held{};
    bool holding = false;
    std::uint32_t received = 0;
};

constexpr bool PdoExists(std::uint32_t cobId) { return (cobId & kPdoCobIdInvalid) == 0; }
constexpr std::uint32_t PdoCanId(std::uint32_t cobId) { return cobId & 0x1FFFFFFF; }
constexpr bool EventDriven(std::uint8_t type) { return type >= kEventDrivenMaker; }
constexpr bool SyncDriven(std::uint8_t type) { return type <= kMaxSyncCycle; }

// The TPDO's timers start over (entering operational, new parameters).
void RestartTpdo(Tpdo& tpdo, std::uint64_t now);
// A SYNC came: sends what is due.
void TpdoSync(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out);
// A mapped object changed (or the device enters operational).
void TpdoEvent(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out);
// Time went on: a held event whose inhibit time is over, the event timer.
void TpdoTick(Tpdo& tpdo, const ObjectDictionary& dictionary, std::uint64_t now, FrameOutbox& out);
std::uint64_t TpdoDeadline(const Tpdo& tpdo);
bool TpdoMaps(const Tpdo& tpdo, std::uint16_t index, std::uint8_t subIndex);

enum class RpdoResult { Written, Held, TooShort, Refused, Idle };
// The data of a frame to the RPDO's COB-ID. Refused: the dictionary refused
// a value (outside its limits); abortCode says why.
RpdoResult RpdoReceive(Rpdo& rpdo, ObjectDictionary& dictionary, std::span<const std::uint8_t> data,
                       std::uint32_t& abortCode);
// A SYNC came: writes what a synchronous RPDO holds (Idle: nothing held).
RpdoResult RpdoSync(Rpdo& rpdo, ObjectDictionary& dictionary, std::uint32_t& abortCode);
