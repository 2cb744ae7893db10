/*
 * Serves reads and writes of the node's objects by index and sub-index, with SDO abort codes as
 * results. A constant table says which objects exist, their access and their size, while the
 * values live in the caller's NodeObjects. Both ReadObject and WriteObject look the entry up
 * first, so a missing object is reported before any other error. Numbers cross the interface as
 * little-endian bytes.
 */
#include "sim/node/object_dictionary.h"

#include <algorithm>
#include <array>

#include "toolkit/canopen.h"

namespace {

enum class Access { ReadOnly, ReadWrite };

struct ObjectEntry {
    std::uint16_t index;
    std::uint8_t subIndex;
    Access access;
    std::uint8_t size; // bytes of the value; 0 for the string
};

// A new numeric object needs a row here and a case in NumberOf, or it reads as 0. A new writable
// one also needs WriteObject to choose its target, since that stores into heartbeatMs whatever the
// index.
constexpr std::array kEntries{
    ObjectEntry{0x1000, 0, Access::ReadOnly, 4}, ObjectEntry{0x1001, 0, Access::ReadOnly, 1},
    ObjectEntry{0x1008, 0, Access::ReadOnly, 0}, ObjectEntry{0x1017, 0, Access::ReadWrite, 2},
    ObjectEntry{0x1018, 0, Access::ReadOnly, 1}, ObjectEntry{0x1018, 1, Access::ReadOnly, 4},
    ObjectEntry{0x1018, 2, Access::ReadOnly, 4}, ObjectEntry{0x1018, 3, Access::ReadOnly, 4},
    ObjectEntry{0x1018, 4, Access::ReadOnly, 4},
};

constexpr std::uint8_t kIdentityEntries = 4;
constexpr std::uint32_t kProductCode = 0x00000001;
constexpr std::uint32_t kRevision = 0x00010000;

// Finds the entry, or says with an abort code why there is none.
const ObjectEntry* FindEntry(std::uint16_t index, std::uint8_t subIndex, std::uint32_t& abortCode)
{
    // Separates the two failures: 1018h sub-index 5 gives kAbortNoSubIndex, while 1019h, which has
    // no row at all, gives kAbortNoObject.
    bool indexKnown = false;
    for (const ObjectEntry& entry : kEntries) {
        if (entry.index == index) {
            indexKnown = true;
            if (entry.subIndex == subIndex) {
                return &entry;
            }
        }
    }
    abortCode = indexKnown ? kAbortNoSubIndex : kAbortNoObject;
    return nullptr;
}

// Expects a pair that FindEntry accepted: the inner default therefore stands for sub-index 4. The
// device name never gets here, because ReadObject returns it earlier.
std::uint32_t NumberOf(const NodeObjects& objects, std::uint16_t index, std::uint8_t subIndex)
{
    switch (index) {
    case 0x1000:
        return objects.deviceType;
    case 0x1001:
        return objects.errorRegister;
    case 0x1017:
        return objects.heartbeatMs;
    case 0x1018:
        switch (subIndex) {
        case 0:
            return kIdentityEntries;
        case 1:
            return objects.identity.vendorId;
        case 2:
            return objects.identity.productCode;
        case 3:
            return objects.identity.revision;
        default:
            return objects.identity.serialNumber;
        }
    default:
        return 0;
    }
}

} // namespace

NodeObjects InitialNodeObjects(std::uint8_t nodeId, std::uint16_t heartbeatMs)
{
    NodeObjects objects;
    objects.heartbeatMs = heartbeatMs;
    objects.identity.productCode = kProductCode;
    objects.identity.revision = kRevision;
    // The node-id doubles as serial number, so nodes with different ids differ in their identity.
    // Fields not set here keep the defaults of NodeObjects.
    objects.identity.serialNumber = nodeId;
    return objects;
}

std::uint32_t ReadObject(const NodeObjects& objects, std::uint16_t index, std::uint8_t subIndex,
                         std::span<std::uint8_t, kMaxObjectSize> value, std::uint32_t& size)
{
    std::uint32_t abortCode = 0;
    const ObjectEntry* entry = FindEntry(index, subIndex, abortCode);
    if (entry == nullptr) {
        return abortCode;
    }
    // Size 0 marks the string. It is copied without a terminator, so size is the only sign of its
    // end.
    if (entry->size == 0) {
        std::copy(kDeviceName.begin(), kDeviceName.end(), value.begin());
        size = static_cast<std::uint32_t>(kDeviceName.size());
        return 0;
    }
    const std::uint32_t number = NumberOf(objects, index, subIndex);
    // Lowest byte first: the device type 0x000F0191 comes out as 91 01 0F 00.
    for (std::uint32_t i = 0; i < entry->size; ++i) {
        value[i] = static_cast<std::uint8_t>(number >> (8 * i));
    }
    size = entry->size;
    return 0;
}

std::uint32_t WriteObject(NodeObjects& objects, std::uint16_t index, std::uint8_t subIndex,
                          std::span<const std::uint8_t> data, bool sizeIndicated)
{
    std::uint32_t abortCode = 0;
    const ObjectEntry* entry = FindEntry(index, subIndex, abortCode);
    if (entry == nullptr) {
        return abortCode;
    }
    if (entry->access != Access::ReadWrite) {
        return kAbortReadOnly;
    }
    // Also guards the reads of data[0] and data[1] below.
    if (data.size() < entry->size) {
        return kAbortLengthTooLow;
    }
    // Without an indicated size the surplus is ignored: E8 03 00 00 sets the two-byte heartbeat
    // time to 1000 ms.
    if (sizeIndicated && data.size() > entry->size) {
        return kAbortLengthTooHigh;
    }
    // The only writable object is the producer heartbeat time.
    objects.heartbeatMs = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    return 0;
}
