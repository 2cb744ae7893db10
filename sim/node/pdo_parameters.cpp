// The PDO parameters 1400h-1BFFh: the re-mapping checks and the runtime PDOs
// they set up.
#include "sim/node/pdo_parameters.h"

#include "canopen/sdo_abort.h"

namespace {

constexpr std::uint8_t kCobIdSub = 1;
constexpr std::uint8_t kTypeSub = 2;
constexpr std::uint8_t kInhibitSub = 3;
constexpr std::uint8_t kEventTimerSub = 5;
constexpr std::uint16_t kLastDummyType = 0x0007;

// Little-endian, for values of differing sizes: 10 27 gives 10000. Empty data gives 0, and bytes
// after the eighth are ignored.
std::uint64_t LeNumber(std::span<const std::uint8_t> data)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < data.size() && i < 8; ++i) {
        value |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    }
    return value;
}

struct MappingEntry {
    std::uint16_t index;
    std::uint8_t subIndex;
    std::uint8_t bits;
};

// Index in the upper 16 bits, then sub-index, then length in bits: 0x60000108 is object 6000h
// sub-index 1 with 8 bits.
constexpr MappingEntry Unpack(std::uint32_t value)
{
    return {static_cast<std::uint16_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// In a mapping these low indexes name a data type instead of an object, and only reserve room in
// the frame.
bool IsDummy(std::uint16_t index) { return index >= 0x0001 && index <= kLastDummyType; }

// One entry of a mapping: 0 or the abort code.
std::uint32_t CheckEntry(const ObjectDictionary& dictionary, PdoDirection direction, std::uint32_t value)
{
    const MappingEntry mapped = Unpack(value);
    if (mapped.bits > kMaxPdoBits) {
        return kAbortPdoLength;
    }
    if (IsDummy(mapped.index)) {
        // Bit n of dummyUsage allows data type n, so index 5 looks at bit 5. A TPDO has no use for
        // a dummy and is refused.
        const bool allowed = direction == PdoDirection::Receive && (dictionary.dummyUsage >> mapped.index & 1) != 0;
        return allowed && mapped.bits == DataTypeSize(static_cast<DataType>(mapped.index)) * 8 ? 0
                                                                                                 : kAbortNotMappable;
    }
    const ObjectEntry* entry = dictionary.Find(mapped.index, mapped.subIndex);
    if (entry == nullptr) {
        return dictionary.MissingAbort(mapped.index);
    }
    const std::uint32_t size = DataTypeSize(entry->dataType);
    // An object is mapped whole or not at all: a two-byte value needs exactly 16 bits. This keeps
    // each slot on whole bytes, which the offsets in Send and Write depend on.
    if (!entry->pdoMappable || size == 0 || mapped.bits != size * 8) {
        return kAbortNotMappable;
    }
    // Sending reads the object and receiving writes it, so the access has to fit the direction.
    const bool usable = direction == PdoDirection::Transmit ? Readable(entry->access) : Writable(entry->access);
    return usable ? 0 : kAbortNotMappable;
}

// The remote-request types 252 and 253 are not served: the bus has no remote frames.
bool ValidTransmissionType(std::uint64_t type)
{
    return type <= kMaxSyncCycle || type == kEventDrivenMaker || type == kEventDrivenProfile;
}

// The first count entries of a mapping, with their length in bits.
std::uint32_t CheckEntries(const ObjectDictionary& dictionary, PdoDirection direction, std::uint16_t mappingIndex,
                           std::uint64_t count, std::uint32_t& bits)
{
    bits = 0;
    // Has to come before the loop, whose 8-bit counter could not pass a count of 255 or more.
    if (count > kMaxMappedObjects) {
        return kAbortPdoLength;
    }
    for (std::uint8_t i = 1; i <= count; ++i) {
        if (dictionary.Find(mappingIndex, i) == nullptr) {
            return kAbortPdoLength; // more entries than the mapping object has
        }
        // The entries come from the dictionary while count comes from the caller, which may be
        // about to write it.
        const auto value = static_cast<std::uint32_t>(dictionary.Number(mappingIndex, i));
        const std::uint32_t abortCode = CheckEntry(dictionary, direction, value);
        if (abortCode != 0) {
            return abortCode;
        }
        bits += Unpack(value).bits;
    }
    // Entries can be valid one by one and still not fit together: 32, 32 and 8 bits make 72 and
    // are refused.
    return bits > kMaxPdoBits ? kAbortPdoLength : 0;
}

void LoadMapping(const ObjectDictionary& dictionary, std::uint16_t mappingIndex, PdoMapping& mapping)
{
    mapping = {};
    const auto count = static_cast<std::uint8_t>(dictionary.Number(mappingIndex, 0));
    // Checks nothing but the limit on slots; lengths and access were judged by CheckEntry when the
    // parameters were written.
    for (std::uint8_t i = 1; i <= count && mapping.count < kMaxMappedObjects; ++i) {
        const MappingEntry mapped = Unpack(static_cast<std::uint32_t>(dictionary.Number(mappingIndex, i)));
        PdoSlot& slot = mapping.slots[mapping.count++];
        // The slot borrows the dictionary's entry, so it is good only as long as that entry stays
        // in place. An object that is not found gives null and is then treated like a dummy.
        slot.entry = IsDummy(mapped.index) ? nullptr : dictionary.Find(mapped.index, mapped.subIndex);
        slot.index = mapped.index;
        slot.subIndex = mapped.subIndex;
        slot.length = static_cast<std::uint8_t>(mapped.bits / 8);
        mapping.length = static_cast<std::uint8_t>(mapping.length + slot.length);
    }
}

} // namespace

// Splits the range into four equal blocks: RPDO communication, RPDO mapping, TPDO communication,
// TPDO mapping. 1A02h lies in the fourth, so it is a transmit mapping with number 2, its
// communication object is 1802h and its mapping object 1A02h itself. The number counts from 0,
// unlike the one in Tpdo and Rpdo. On false, parameter is left untouched.
bool PdoParameterOf(std::uint16_t index, PdoParameter& parameter)
{
    if (index < kRpdoCommunicationFirst || index > kPdoParametersLast) {
        return false;
    }
    const std::uint16_t offset = index - kRpdoCommunicationFirst;
    parameter.direction = offset < 2 * kPdoCountPerDirection ? PdoDirection::Receive : PdoDirection::Transmit;
    parameter.mapping = (offset / kPdoCountPerDirection) % 2 == 1;
    parameter.number = offset % kPdoCountPerDirection;
    const std::uint16_t base =
        parameter.direction == PdoDirection::Receive ? kRpdoCommunicationFirst : kTpdoCommunicationFirst;
    parameter.communication = static_cast<std::uint16_t>(base + parameter.number);
    parameter.mappingIndex = static_cast<std::uint16_t>(base + kPdoCountPerDirection + parameter.number);
    return true;
}

std::uint32_t CheckPdoMappingEntry(const ObjectDictionary& dictionary, PdoDirection direction, std::uint32_t value)
{
    return CheckEntry(dictionary, direction, value);
}

// Judges the mapping as stored, with the count now in sub-index 0. On an abort bits holds only the
// sum of the entries passed so far.
std::uint32_t CheckPdoMapping(const ObjectDictionary& dictionary, PdoDirection direction, std::uint16_t mappingIndex,
                              std::uint32_t& bits)
{
    return CheckEntries(dictionary, direction, mappingIndex, dictionary.Number(mappingIndex, 0), bits);
}

// Runs before the value is stored, so the dictionary still holds the old one and data the new.
// Together the checks force an order for re-mapping: make the PDO invalid, set the mapping's
// sub-index 0 to 0, write the entries, set the count, make the PDO valid again. Objects outside
// the PDO range pass with 0.
std::uint32_t CheckPdoParameterWrite(const ObjectDictionary& dictionary, const ObjectEntry& entry,
                                     std::span<const std::uint8_t> data)
{
    PdoParameter parameter;
    if (!PdoParameterOf(entry.index, parameter)) {
        return 0;
    }
    const std::uint64_t value = LeNumber(data);
    // A missing COB-ID object counts as a PDO that does not exist.
    const auto cobId = static_cast<std::uint32_t>(dictionary.Number(parameter.communication, kCobIdSub,
                                                                    kPdoCobIdInvalid));
    if (!parameter.mapping) {
        if (entry.subIndex == kCobIdSub) {
            const auto next = static_cast<std::uint32_t>(value);
            // Other bits may change while the CAN-ID stays. Going from 0x181 to 0x182 takes two
            // writes: 0x80000181 first, then 0x182.
            if (PdoExists(cobId) && PdoExists(next) && PdoCanId(next) != PdoCanId(cobId)) {
                return kAbortValueRange; // a valid PDO keeps its CAN-ID
            }
            // Going from invalid to valid checks the whole stored mapping once more, so a PDO does
            // not start on entries that fail.
            if (!PdoExists(cobId) && PdoExists(next)) {
                std::uint32_t bits = 0;
                return CheckPdoMapping(dictionary, parameter.direction, parameter.mappingIndex, bits);
            }
            return 0;
        }
        if (entry.subIndex == kTypeSub) {
            return ValidTransmissionType(value) ? 0 : kAbortValueRange;
        }
        return 0;
    }
    if (PdoExists(cobId)) {
        return kAbortDeviceState; // the first step is missing: the PDO is still valid
    }
    if (entry.subIndex == 0) {
        std::uint32_t bits = 0;
        // Passes the new count, since the dictionary still has the old one. A count of 0 has no
        // entries to check and is accepted.
        return CheckEntries(dictionary, parameter.direction, parameter.mappingIndex, value, bits);
    }
    if (dictionary.Number(parameter.mappingIndex, 0) != 0) {
        return kAbortDeviceState; // the second step is missing: sub-index 0 is not 0
    }
    // Writing 0 clears an entry. It needs its own case because CheckEntry would look for an object
    // with index 0.
    return value == 0 ? 0 : CheckEntry(dictionary, parameter.direction, static_cast<std::uint32_t>(value));
}

// Sets the parameters only. RestartTpdo has to follow, not precede, as it derives the event
// timer's due time from the type and time loaded here.
void LoadTpdo(const ObjectDictionary& dictionary, std::uint16_t number, Tpdo& tpdo)
{
    const auto communication = static_cast<std::uint16_t>(kTpdoCommunicationFirst + number);
    tpdo.number = static_cast<std::uint16_t>(number + 1);
    tpdo.cobId = static_cast<std::uint32_t>(dictionary.Number(communication, kCobIdSub, kPdoCobIdInvalid));
    tpdo.type = static_cast<std::uint8_t>(dictionary.Number(communication, kTypeSub, kEventDrivenProfile));
    // From units of 100 us to whole milliseconds, rounded up so the pause is not cut short: 15
    // gives 2, 10 gives 1 and 0 stays 0.
    tpdo.inhibitMs = static_cast<std::uint32_t>((dictionary.Number(communication, kInhibitSub) + 9) / 10);
    tpdo.eventTimerMs = static_cast<std::uint16_t>(dictionary.Number(communication, kEventTimerSub));
    LoadMapping(dictionary, static_cast<std::uint16_t>(kTpdoMappingFirst + number), tpdo.mapping);
}

void LoadRpdo(const ObjectDictionary& dictionary, std::uint16_t number, Rpdo& rpdo)
{
    const auto communication = static_cast<std::uint16_t>(kRpdoCommunicationFirst + number);
    rpdo.number = static_cast<std::uint16_t>(number + 1);
    rpdo.cobId = static_cast<std::uint32_t>(dictionary.Number(communication, kCobIdSub, kPdoCobIdInvalid));
    rpdo.type = static_cast<std::uint8_t>(dictionary.Number(communication, kTypeSub, kEventDrivenProfile));
    // Held bytes were laid out for the old mapping; kept, the next SYNC would write them to the
    // objects of the new one.
    rpdo.holding = false;
    LoadMapping(dictionary, static_cast<std::uint16_t>(kRpdoMappingFirst + number), rpdo.mapping);
}
