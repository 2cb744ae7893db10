// The plain node's built-in objects (1000h, 1001h, 1008h, 1017h, 1018h).
#include "sim/node/built_in_dictionary.h"

#include <array>
#include <span>
#include <string>

namespace {

constexpr std::uint32_t kProductCode = 0x00000001;
constexpr std::uint32_t kRevision = 0x00010000;

void AddNumber(ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t subIndex, ObjectType objectType,
               DataType type, AccessType access, std::uint64_t value, const char* name)
{
    ObjectEntry entry;
    entry.index = index;
    entry.subIndex = subIndex;
    entry.objectType = objectType;
    entry.dataType = type;
    entry.access = access;
    entry.name = name;
    dictionary.AddEntry(entry);
    std::array<std::uint8_t, 8> bytes{};
    for (std::uint32_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    dictionary.SetDefault(index, subIndex, std::span(bytes).first(DataTypeSize(type)));
}

} // namespace

ObjectDictionary BuiltInDictionary(std::uint8_t nodeId, std::uint16_t heartbeatMs)
{
    ObjectDictionary dictionary;
    dictionary.info.productName = std::string(kDeviceName);
    dictionary.info.productNumber = kProductCode;
    dictionary.info.revisionNumber = kRevision;
    AddNumber(dictionary, 0x1000, 0, ObjectType::Var, DataType::Unsigned32, AccessType::ReadOnly, kDefaultDeviceType,
              "Device type");
    AddNumber(dictionary, 0x1001, 0, ObjectType::Var, DataType::Unsigned8, AccessType::ReadOnly, 0, "Error register");

    ObjectEntry name;
    name.index = 0x1008;
    name.dataType = DataType::VisibleString;
    name.access = AccessType::Constant;
    name.name = "Manufacturer device name";
    dictionary.AddEntry(name);
    dictionary.SetDefault(0x1008, 0,
                          std::span(reinterpret_cast<const std::uint8_t*>(kDeviceName.data()), kDeviceName.size()));

    AddNumber(dictionary, 0x1017, 0, ObjectType::Var, DataType::Unsigned16, AccessType::ReadWrite, heartbeatMs,
              "Producer heartbeat time");
    AddNumber(dictionary, 0x1018, 0, ObjectType::Record, DataType::Unsigned8, AccessType::ReadOnly, 4,
              "Highest sub-index supported");
    AddNumber(dictionary, 0x1018, 1, ObjectType::Record, DataType::Unsigned32, AccessType::ReadOnly, 0, "Vendor-ID");
    AddNumber(dictionary, 0x1018, 2, ObjectType::Record, DataType::Unsigned32, AccessType::ReadOnly, kProductCode,
              "Product code");
    AddNumber(dictionary, 0x1018, 3, ObjectType::Record, DataType::Unsigned32, AccessType::ReadOnly, kRevision,
              "Revision number");
    AddNumber(dictionary, 0x1018, 4, ObjectType::Record, DataType::Unsigned32, AccessType::ReadOnly, nodeId,
              "Serial number");
    return dictionary;
}
