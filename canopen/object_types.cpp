// The data types of a CANopen dictionary with their sizes, capacities and
// names, and the access types' names.
#include "canopen/object_types.h"

#include <array>

namespace {

struct TypeInfo {
    DataType type;
    std::uint8_t size; // bytes; 0 for the types of variable size
    const char* name;
    // Rows that leave out the fourth value count as numeric, BOOLEAN among them, so a new text,
    // time or raw byte type has to pass false explicitly.
    bool numeric = true; // a number with limits
};

// Each enumerator of DataType has one row here. A type added to the enum without a row would still
// compile, but would report size 0, count as not numeric and be named "unknown data type".
constexpr std::array kTypes{
    TypeInfo{DataType::Boolean, 1, "BOOLEAN"},
    TypeInfo{DataType::Integer8, 1, "INTEGER8"},
    TypeInfo{DataType::Integer16, 2, "INTEGER16"},
    TypeInfo{DataType::Integer32, 4, "INTEGER32"},
    TypeInfo{DataType::Unsigned8, 1, "UNSIGNED8"},
    TypeInfo{DataType::Unsigned16, 2, "UNSIGNED16"},
    TypeInfo{DataType::Unsigned32, 4, "UNSIGNED32"},
    TypeInfo{DataType::Real32, 4, "REAL32"},
    TypeInfo{DataType::VisibleString, 0, "VISIBLE_STRING", false},
    TypeInfo{DataType::OctetString, 0, "OCTET_STRING", false},
    TypeInfo{DataType::UnicodeString, 0, "UNICODE_STRING", false},
    TypeInfo{DataType::TimeOfDay, 6, "TIME_OF_DAY", false},
    TypeInfo{DataType::TimeDifference, 6, "TIME_DIFFERENCE", false},
    TypeInfo{DataType::Domain, 0, "DOMAIN", false},
    TypeInfo{DataType::Integer24, 3, "INTEGER24"},
    TypeInfo{DataType::Real64, 8, "REAL64"},
    TypeInfo{DataType::Integer40, 5, "INTEGER40"},
    TypeInfo{DataType::Integer48, 6, "INTEGER48"},
    TypeInfo{DataType::Integer56, 7, "INTEGER56"},
    TypeInfo{DataType::Integer64, 8, "INTEGER64"},
    TypeInfo{DataType::Unsigned24, 3, "UNSIGNED24"},
    TypeInfo{DataType::Unsigned40, 5, "UNSIGNED40"},
    TypeInfo{DataType::Unsigned48, 6, "UNSIGNED48"},
    TypeInfo{DataType::Unsigned56, 7, "UNSIGNED56"},
    TypeInfo{DataType::Unsigned64, 8, "UNSIGNED64"},
};

// Scans the table from the front, so the order of the rows carries no meaning. The pointer refers
// to static data and stays valid. Indexes in the gaps of the enum, such as 0x000E or 0x0017, give
// null, which callers must test before use.
const TypeInfo* InfoOf(DataType type)
{
    for (const TypeInfo& info : kTypes) {
        if (info.type == type) {
            return &info;
        }
    }
    return nullptr;
}

} // namespace

// A result of 0 has two meanings, a type of variable size or a type without a row; IsKnownDataType
// tells them apart.
std::uint32_t DataTypeSize(DataType type)
{
    const TypeInfo* info = InfoOf(type);
    return info != nullptr ? info->size : 0;
}

// Fixed types need exactly their size, so UNSIGNED24 gets 3 through the default branch. An unknown
// type also ends there and gets 0.
std::uint32_t DataTypeCapacity(DataType type)
{
    switch (type) {
    case DataType::VisibleString:
    case DataType::OctetString:
        return kMaxStringSize;
    case DataType::UnicodeString:
        // 255 - 1 = 254 bytes hold 127 units of two bytes; the full 255 would leave room for half
        // a unit at the end.
        return kMaxStringSize - 1; // whole 16-bit code units
    case DataType::Domain:
        return kMaxDomainSize;
    default:
        return DataTypeSize(type);
    }
}

bool IsNumeric(DataType type)
{
    const TypeInfo* info = InfoOf(type);
    return info != nullptr && info->numeric;
}

bool IsTime(DataType type) { return type == DataType::TimeOfDay || type == DataType::TimeDifference; }

// Reals give false although they hold negative values, so code that picks a number's
// representation has to ask IsReal as well.
bool IsSigned(DataType type)
{
    switch (type) {
    case DataType::Integer8:
    case DataType::Integer16:
    case DataType::Integer24:
    case DataType::Integer32:
    case DataType::Integer40:
    case DataType::Integer48:
    case DataType::Integer56:
    case DataType::Integer64:
        return true;
    default:
        return false;
    }
}

bool IsReal(DataType type) { return type == DataType::Real32 || type == DataType::Real64; }

// The enum has a fixed 16-bit underlying type, so casting an arbitrary index is well defined; one
// without an enumerator simply matches no row.
bool IsKnownDataType(std::uint16_t index) { return InfoOf(static_cast<DataType>(index)) != nullptr; }

const char* DataTypeName(DataType type)
{
    const TypeInfo* info = InfoOf(type);
    return info != nullptr ? info->name : "unknown data type";
}

bool Readable(AccessType access) { return access != AccessType::WriteOnly; }

// Both access checks work by exclusion, so an access type added to the enum is readable and
// writable until it is named here.
bool Writable(AccessType access) { return access != AccessType::ReadOnly && access != AccessType::Constant; }

const char* AccessTypeName(AccessType access)
{
    switch (access) {
    case AccessType::ReadOnly:
        return "ro";
    case AccessType::WriteOnly:
        return "wo";
    case AccessType::ReadWrite:
        return "rw";
    case AccessType::ReadWriteRead:
        return "rwr";
    case AccessType::ReadWriteWrite:
        return "rww";
    case AccessType::Constant:
        return "const";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new access type lacks a case.
    return "unknown";
}
