/*
 * Builds a device's object dictionary from a description and then checks the mapping of each PDO
 * that the file enables. The dictionary has to be filled first, because the checks read COB-IDs
 * and mappings from it; the description serves them only to find the line and section for a
 * report. A mapping that cannot be served refuses the file in the strict reading; otherwise the
 * PDO is disabled in the dictionary and a deviation records it.
 */
#include "sim/node/device_file.h"

#include <array>
#include <cstdio>
#include <string>

#include "canopen/sdo_abort.h"
#include "sim/node/pdo.h"
#include "sim/node/pdo_parameters.h"

namespace {

constexpr std::uint8_t kCobIdSub = 1;

const EdsEntry* EntryOf(const EdsDescription& description, std::uint16_t index, std::uint8_t subIndex)
{
    for (const EdsEntry& entry : description.entries) {
        if (entry.index == index && entry.subIndex == subIndex) {
            return &entry;
        }
    }
    return nullptr;
}

// Text beyond 199 characters is cut off. The values go through C varargs, so pass numbers and C
// strings, not a std::string.
std::string Formatted(const char* format, auto... values)
{
    std::array<char, 200> text{};
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

// What in the mapping cannot be served, after the abort code:
// ": entry 1, 606Bh sub 0 (32 bits), is read-only, and an RPDO writes what it maps".
std::string MappingFault(const ObjectDictionary& dictionary, bool transmit, std::uint16_t mappingIndex)
{
    // CheckPdoMapping gives only an abort code, so the mapping is walked again here to find the
    // words for it. Each test relies on the ones before it having ruled out their case, so a new
    // rule in CheckPdoMappingEntry needs a branch of its own here.
    const PdoDirection direction = transmit ? PdoDirection::Transmit : PdoDirection::Receive;
    const auto count = static_cast<unsigned>(dictionary.Number(mappingIndex, 0));
    // Tested before the loop, so that i stays in the range of a sub-index.
    if (count > kMaxMappedObjects) {
        return Formatted(": sub-index 0 is %u, more than the %u entries a PDO holds", count,
                         static_cast<unsigned>(kMaxMappedObjects));
    }
    unsigned total = 0;
    for (unsigned i = 1; i <= count; ++i) {
        if (dictionary.Find(mappingIndex, static_cast<std::uint8_t>(i)) == nullptr) {
            return Formatted(": sub-index 0 is %u, but %04Xh has no sub-index %u", count,
                             static_cast<unsigned>(mappingIndex), i);
        }
        const auto value = static_cast<std::uint32_t>(dictionary.Number(mappingIndex, static_cast<std::uint8_t>(i)));
        // An entry packs the index, the sub-index and the length in bits: 60400010h is 6040h sub 0
        // with 16 bits.
        const auto index = static_cast<std::uint16_t>(value >> 16);
        const auto sub = static_cast<std::uint8_t>(value >> 8);
        const auto bits = static_cast<unsigned>(value & 0xFF);
        total += bits;
        if (CheckPdoMappingEntry(dictionary, direction, value) == 0) {
            continue;
        }
        const std::string entry = Formatted(": entry %u, %04Xh sub %u (%u bits), ", i, static_cast<unsigned>(index),
                                            static_cast<unsigned>(sub), bits);
        const ObjectEntry* object = dictionary.Find(index, sub);
        // Dummies come before the test for a missing object: their indexes stand for data types,
        // and one that is not in the dictionary would otherwise be reported as not described.
        if (index >= 0x0001 && index <= 0x0007) {
            return entry + (transmit ? "is a dummy, which only an RPDO maps"
                                     : "is a dummy that [DummyUsage] does not allow, or not of its type's length");
        }
        if (object == nullptr) {
            return entry + "is not described";
        }
        if (!object->pdoMappable) {
            return entry + "is described with PDOMapping=0";
        }
        // DataTypeSize counts bytes and the mapping counts bits, so a 2-byte object has to be
        // mapped with 16.
        if (bits != DataTypeSize(object->dataType) * 8) {
            return entry + Formatted("is not the object's length of %u bits",
                                     static_cast<unsigned>(DataTypeSize(object->dataType) * 8));
        }
        // With the other causes ruled out, the access right is what remains.
        return entry + (transmit ? "is write-only, and a TPDO reads what it maps"
                                 : "is read-only, and an RPDO writes what it maps");
    }
    // Reached only when each entry passes by itself, so the sum is at fault: five entries of 16
    // bits make 80.
    return Formatted(": its %u entries make %u bits, more than the %u a PDO holds", count, total,
                     static_cast<unsigned>(kMaxPdoBits));
}

// A TPDO that goes out on a remote request is served as the file describes
// it, but never sent: the simulated bus carries no remote frames.
void NoteRemoteRequest(const EdsDescription& description, const ObjectDictionary& dictionary,
                       std::uint16_t communication, std::uint16_t number, std::vector<EdsDeviation>& deviations)
{
    constexpr std::uint8_t kTypeSub = 2;
    // A missing transmission type falls back to an event-driven one, so that TPDO gets no note.
    const auto type = static_cast<unsigned>(dictionary.Number(communication, kTypeSub, kEventDrivenProfile));
    if (type != 252 && type != 253) {
        return;
    }
    const EdsEntry* entry = EntryOf(description, communication, kTypeSub);
    // Numbers count from 0 in the code and from 1 in the reports.
    const auto pdo = static_cast<unsigned>(number + 1);
    deviations.push_back(
        {EdsDeviationKind::RemoteRequestPdo, entry != nullptr ? entry->line : 0,
         entry != nullptr ? entry->section : std::string(),
         Formatted("TPDO %u goes out on a remote request (transmission type %u), and the simulated bus carries no "
                   "remote frames",
                   pdo, type),
         Formatted("TPDO %u as described, not sent until a master gives it another transmission type", pdo)});
}

// The PDOs that are enabled in the file, each mapping as a whole.
bool CheckPdos(const EdsDescription& description, EdsReading reading, ObjectDictionary& dictionary,
               std::vector<EdsDeviation>& deviations, EdsError& error)
{
    // One counter covers both directions, the RPDOs first. With 4 PDOs per direction, n = 5 would
    // be a TPDO with number 1, reported as TPDO 2.
    for (std::uint16_t n = 0; n < 2 * kPdoCountPerDirection; ++n) {
        const bool transmit = n >= kPdoCountPerDirection;
        const std::uint16_t number = n % kPdoCountPerDirection;
        const auto mappingIndex =
            static_cast<std::uint16_t>((transmit ? kTpdoMappingFirst : kRpdoMappingFirst) + number);
        const auto communication =
            static_cast<std::uint16_t>((transmit ? kTpdoCommunicationFirst : kRpdoCommunicationFirst) + number);
        if (!dictionary.HasObject(mappingIndex)) {
            continue;
        }
        // A PDO without a COB-ID entry reads as invalid and is skipped like a disabled one.
        const auto cobId = static_cast<std::uint32_t>(dictionary.Number(communication, kCobIdSub, kPdoCobIdInvalid));
        if (!PdoExists(cobId)) {
            continue; // checked when a master makes it valid
        }
        std::uint32_t bits = 0;
        // CheckPdoMapping needs a place for the bit count; nothing here reads it.
        const std::uint32_t abortCode = CheckPdoMapping(
            dictionary, transmit ? PdoDirection::Transmit : PdoDirection::Receive, mappingIndex, bits);
        if (abortCode == 0) {
            if (transmit) {
                NoteRemoteRequest(description, dictionary, communication, number, deviations);
            }
            continue;
        }
        const char* kind = transmit ? "TPDO" : "RPDO";
        const auto pdo = static_cast<unsigned>(number + 1);
        const std::string found = Formatted("the mapping of %s %u cannot be served: %08X (%s)", kind, pdo,
                                            static_cast<unsigned>(abortCode), SdoAbortText(abortCode)) +
                                  MappingFault(dictionary, transmit, mappingIndex);
        // The fault is placed at sub-index 0 of the mapping, even when a single entry causes it;
        // the message names that entry.
        const EdsEntry* count = EntryOf(description, mappingIndex, 0);
        const unsigned line = count != nullptr ? count->line : 0;
        const std::string section = count != nullptr ? count->section : std::string();
        if (reading.strict) {
            // The strict reading stops at the first such PDO, so those after it are not checked.
            error = {line, section, found + " (refused in the strict reading)", EdsDeviationKind::UnservablePdo};
            return false;
        }
        // Only bit 31 is added and the identifier is kept: 00000181h becomes 80000181h.
        const std::uint32_t disabled = cobId | kPdoCobIdInvalid;
        // CANopen stores numbers with the lowest byte first, so 80000181h is written as 81 01 00
        // 80.
        const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(disabled),
                                                static_cast<std::uint8_t>(disabled >> 8),
                                                static_cast<std::uint8_t>(disabled >> 16),
                                                static_cast<std::uint8_t>(disabled >> 24)};
        // If this fails, the PDO would stay enabled with a mapping that cannot be served, so the
        // file is refused in either reading.
        if (!dictionary.SetDefault(communication, kCobIdSub, bytes)) {
            error = {line, section, found + ", and its COB-ID cannot be set to disabled", EdsDeviationKind::None};
            return false;
        }
        deviations.push_back({EdsDeviationKind::UnservablePdo, line, section, found,
                              Formatted("%s %u disabled (COB-ID %08X, bit 31 set in %04Xh sub 1)", kind, pdo,
                                        static_cast<unsigned>(disabled), static_cast<unsigned>(communication))});
    }
    return true;
}

} // namespace

bool BuildDevice(const EdsDescription& description, std::uint8_t nodeId, EdsReading reading,
                 ObjectDictionary& dictionary, std::vector<EdsDeviation>& deviations, EdsError& error)
{
    // The && keeps CheckPdos away from a dictionary whose build failed, and error then holds the
    // build's own fault.
    return BuildObjectDictionary(description, nodeId, dictionary, error) &&
           CheckPdos(description, reading, dictionary, deviations, error);
}
