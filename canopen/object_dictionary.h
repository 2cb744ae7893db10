// The object dictionary of a CANopen device: its objects by index
// and sub-index, each with its object type, data type, access type, PDO
// mapping flag, limits, default and current value. The dictionary is built
// once (from an EDS/DCF file, or from the built-in objects of the plain node)
// and then keeps its size: every value has storage of a fixed capacity taken
// at build time, so reads and writes on the bus never allocate.
//
// Other parts of the device hook into writes by index range: a write check
// may refuse a write with an SDO abort code before anything changes (the PDO
// mapping procedure), a write notification is told after a value changed
// (communication objects that start or stop something).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "canopen/object_types.h"

inline constexpr std::uint16_t kCommunicationFirst = 0x1000; // reset communication restores 1000h-1FFFh
inline constexpr std::uint16_t kCommunicationLast = 0x1FFF;

struct ObjectEntry {
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    ObjectType objectType = ObjectType::Var; // of the object the entry belongs to
    DataType dataType = DataType::Unsigned8;
    AccessType access = AccessType::ReadOnly;
    bool pdoMappable = false;
    bool hasLowLimit = false;
    bool hasHighLimit = false;
    // Limits in the value's own encoding, widened to 64 bits (signed types
    // sign-extended, REAL32 as its 32-bit pattern, REAL64 as its pattern).
    std::uint64_t lowLimit = 0;
    std::uint64_t highLimit = 0;
    std::string name;
    // Storage, in the dictionary's value store.
    std::uint32_t capacity = 0;
    std::uint32_t defaultOffset = 0;
    std::uint32_t defaultSize = 0;
    std::uint32_t valueOffset = 0;
    std::uint32_t valueSize = 0;
};

// Who writes: an SDO client is held to the access type; a PDO writes the
// mapped objects whatever their access type; the device itself (the control
// surface, a produced value) writes any object. All are held to the size and
// the limits of the object.
enum class WriteOrigin : std::uint8_t { Sdo, Pdo, Device };

struct DeviceInfo {
    std::string vendorName;
    std::string productName;
    std::uint32_t vendorNumber = 0;
    std::uint32_t productNumber = 0;
    std::uint32_t revisionNumber = 0;
};

class ObjectDictionary {
public:
    // Returns an SDO abort code, or 0 to let the write go on. Called before
    // the value changes, with the data as it will be written.
    using WriteCheck = std::function<std::uint32_t(const ObjectDictionary& dictionary, const ObjectEntry& entry,
                                                   std::span<const std::uint8_t> data, WriteOrigin origin)>;
    // Called after a value changed.
    using WriteNotification =
        std::function<void(ObjectDictionary& dictionary, const ObjectEntry& entry, WriteOrigin origin)>;

    // Building. AddEntry keeps the entries sorted and gives the entry storage
    // of its data type's capacity (its storage fields are not read); it
    // returns false for an index and sub-index that are there already. SetDefault sets the value
    // after a reset and the current value, and returns false for a value that
    // does not fit the object or lies outside its limits.
    bool AddEntry(const ObjectEntry& entry);
    bool SetDefault(std::uint16_t index, std::uint8_t subIndex, std::span<const std::uint8_t> value);

    DeviceInfo info;
    // Bit n set: data type n (1 to 7) may be mapped as a dummy entry into a PDO.
    std::uint8_t dummyUsage = 0;

    // Lookups.
    const ObjectEntry* Find(std::uint16_t index, std::uint8_t subIndex) const;
    bool HasObject(std::uint16_t index) const;
    std::span<const ObjectEntry> Entries() const { return entries_; }
    std::span<const std::uint8_t> Value(const ObjectEntry& entry) const;
    std::span<const std::uint8_t> DefaultValue(const ObjectEntry& entry) const;
    // The value of a numeric object widened to 64 bits (little-endian bytes
    // of the value, zero-extended); fallback when there is no such object or
    // it is not numeric.
    std::uint64_t Number(std::uint16_t index, std::uint8_t subIndex, std::uint64_t fallback = 0) const;
    // "object does not exist" or "sub-index does not exist" for a missing entry.
    std::uint32_t MissingAbort(std::uint16_t index) const;

    // Copies the value into out (up to its size) and sets size. Returns 0 or
    // the abort code that tells why the object cannot be read: no object, no
    // sub-index, write-only (for Sdo).
    std::uint32_t Read(std::uint16_t index, std::uint8_t subIndex, std::span<std::uint8_t> out, std::uint32_t& size,
                       WriteOrigin origin = WriteOrigin::Sdo) const;

    // Writes a value. A numeric object takes exactly its size: shorter data is
    // "length too low", longer "length too high". A string, octet string or
    // domain takes any length up to its capacity. A number outside the limits
    // is "value out of range". Then the write checks run, the value changes
    // and the notifications run. Returns 0 or an abort code.
    std::uint32_t Write(std::uint16_t index, std::uint8_t subIndex, std::span<const std::uint8_t> data,
                        WriteOrigin origin = WriteOrigin::Sdo);
    // Writes a number in the object's own size (Device origin unless told).
    std::uint32_t WriteNumber(std::uint16_t index, std::uint8_t subIndex, std::uint64_t value,
                              WriteOrigin origin = WriteOrigin::Device);

    // Checks a write as Write would, without writing: CheckAccess the access
    // type and the length alone (the start of a segmented or block
    // download), CheckWrite the whole write with the checks of the hooks.
    std::uint32_t CheckAccess(const ObjectEntry& entry, std::uint32_t size, WriteOrigin origin) const;
    std::uint32_t CheckWrite(const ObjectEntry& entry, std::span<const std::uint8_t> data, WriteOrigin origin) const;

    // Hooks for the objects first..last; several may cover an index, they run in order.
    void AddWriteCheck(std::uint16_t first, std::uint16_t last, WriteCheck check);
    void AddWriteNotification(std::uint16_t first, std::uint16_t last, WriteNotification notification);

    // Every object back to its default (reset node), or those in first..last
    // (reset communication: 1000h-1FFFh). No notifications run.
    void ResetAll();
    void ResetRange(std::uint16_t first, std::uint16_t last);

private:
    struct CheckHook {
        std::uint16_t first;
        std::uint16_t last;
        WriteCheck check;
    };
    struct NotificationHook {
        std::uint16_t first;
        std::uint16_t last;
        WriteNotification notification;
    };
    ObjectEntry* FindMutable(std::uint16_t index, std::uint8_t subIndex);

    std::vector<ObjectEntry> entries_; // sorted by index, then sub-index
    std::vector<std::uint8_t> store_;  // default and current values of all entries
    std::vector<CheckHook> checks_;
    std::vector<NotificationHook> notifications_;
};
