// The types of the objects of a CANopen object dictionary: the object codes,
// the data types by their index and the access types, with the size, the
// capacity and the name of each data type.
#pragma once

#include <cstdint>

// Object codes of CiA 306 ("ObjectType").
enum class ObjectType : std::uint8_t {
    Var = 0x7,
    Array = 0x8,
    Record = 0x9,
};

// Data types by their index in the object dictionary ("DataType").
enum class DataType : std::uint16_t {
    Boolean = 0x0001,
    Integer8 = 0x0002,
    Integer16 = 0x0003,
    Integer32 = 0x0004,
    Unsigned8 = 0x0005,
    Unsigned16 = 0x0006,
    Unsigned32 = 0x0007,
    Real32 = 0x0008,
    VisibleString = 0x0009,
    OctetString = 0x000A,
    UnicodeString = 0x000B,  // 16-bit code units, little-endian
    TimeOfDay = 0x000C,      // 6 bytes: milliseconds after midnight, days since 1 January 1984
    TimeDifference = 0x000D, // 6 bytes: milliseconds, days
    Domain = 0x000F,
    Integer24 = 0x0010,
    Real64 = 0x0011,
    Integer40 = 0x0012,
    Integer48 = 0x0013,
    Integer56 = 0x0014,
    Integer64 = 0x0015,
    Unsigned24 = 0x0016,
    Unsigned40 = 0x0018,
    Unsigned48 = 0x0019,
    Unsigned56 = 0x001A,
    Unsigned64 = 0x001B,
};

enum class AccessType : std::uint8_t {
    ReadOnly,       // ro
    WriteOnly,      // wo
    ReadWrite,      // rw
    ReadWriteRead,  // rwr: read-write, read by a TPDO
    ReadWriteWrite, // rww: read-write, written by an RPDO
    Constant,       // const
};

// Storage of variable-size values: strings and octet strings hold up to
// kMaxStringSize bytes, a DOMAIN up to kMaxDomainSize.
inline constexpr std::uint32_t kMaxStringSize = 255;
inline constexpr std::uint32_t kMaxDomainSize = 4096;
inline constexpr std::uint32_t kMaxValueSize = kMaxDomainSize; // the largest value any object holds

// Bytes of a value of the type; 0 for the types of variable size (strings,
// octet strings, domains). BOOLEAN takes one byte, TIME_OF_DAY and
// TIME_DIFFERENCE six.
std::uint32_t DataTypeSize(DataType type);
// Capacity of the storage of a value of the type.
std::uint32_t DataTypeCapacity(DataType type);
bool IsNumeric(DataType type);     // integers, BOOLEAN and reals: values with limits
bool IsTime(DataType type);        // TIME_OF_DAY, TIME_DIFFERENCE: kept and served as their bytes
bool IsSigned(DataType type);      // INTEGERn
bool IsReal(DataType type);        // REAL32, REAL64
bool IsKnownDataType(std::uint16_t index);
const char* DataTypeName(DataType type); // "UNSIGNED16"

bool Readable(AccessType access);  // by SDO: all but wo
bool Writable(AccessType access);  // by SDO: rw, wo, rwr, rww
const char* AccessTypeName(AccessType access); // "rw"
