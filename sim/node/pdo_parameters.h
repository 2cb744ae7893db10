// The PDO parameters of a device's object dictionary: which of 1400h-1BFFh
// it has, the checks that hold an SDO client to the CiA 301 procedure for
// changing them, and the runtime PDOs built from them.
//
// The procedure: make the PDO invalid (bit 31 of the COB-ID, sub-index 1 of
// the communication parameter), set sub-index 0 of the mapping to 0, write the
// entries, set sub-index 0 to their number, make the PDO valid again. Refused:
//   an entry or sub-index 0 written while the PDO is valid,
//   an entry written while sub-index 0 is not 0            08000022h
//   an object or sub-index that does not exist             06020000h, 06090011h
//   an object that cannot be mapped (PDOMapping=0, a wrong
//   length, read-only into an RPDO, write-only into a TPDO) 06040041h
//   a mapping longer than 64 bits or more than 8 entries   06040042h
//   a new CAN-ID while the PDO is valid, an unknown
//   transmission type                                      06090030h
#pragma once

#include <cstdint>
#include <span>

#include "canopen/object_dictionary.h"
#include "sim/node/pdo.h"

inline constexpr std::uint16_t kRpdoCommunicationFirst = 0x1400;
inline constexpr std::uint16_t kRpdoMappingFirst = 0x1600;
inline constexpr std::uint16_t kTpdoCommunicationFirst = 0x1800;
inline constexpr std::uint16_t kTpdoMappingFirst = 0x1A00;
inline constexpr std::uint16_t kPdoParametersLast = 0x1BFF;
inline constexpr std::uint16_t kPdoCountPerDirection = 0x200;

enum class PdoDirection { Receive, Transmit };

// Which PDO an index of 1400h-1BFFh belongs to.
struct PdoParameter {
    PdoDirection direction = PdoDirection::Receive;
    bool mapping = false;      // 1600h/1A00h rather than 1400h/1800h
    std::uint16_t number = 0;  // 0-based
    std::uint16_t communication = 0;
    std::uint16_t mappingIndex = 0;
};
bool PdoParameterOf(std::uint16_t index, PdoParameter& parameter);

// The write check of 1400h-1BFFh: 0 or the abort code.
std::uint32_t CheckPdoParameterWrite(const ObjectDictionary& dictionary, const ObjectEntry& entry,
                                     std::span<const std::uint8_t> data);

// Checks one entry of a mapping (index << 16 | sub-index << 8 | bits): 0 or
// the abort code.
std::uint32_t CheckPdoMappingEntry(const ObjectDictionary& dictionary, PdoDirection direction, std::uint32_t value);

// Checks the whole mapping of a PDO as its parameters stand: 0 or the abort
// code, with the total length in bits.
std::uint32_t CheckPdoMapping(const ObjectDictionary& dictionary, PdoDirection direction, std::uint16_t mappingIndex,
                              std::uint32_t& bits);

// The runtime PDO from the dictionary (whose mapping has passed its checks).
void LoadTpdo(const ObjectDictionary& dictionary, std::uint16_t number, Tpdo& tpdo);
void LoadRpdo(const ObjectDictionary& dictionary, std::uint16_t number, Rpdo& rpdo);
