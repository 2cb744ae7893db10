// The object dictionary: building it once, reading and writing its values, the
// write checks and notifications by index range.
#include "canopen/object_dictionary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "canopen/sdo_abort.h"

namespace {

// Keeps the entries sorted in one vector and their bytes in another, store_, which entries refer
// to by offset. Write finds the entry, lets CheckWrite test access, length, limits and hooks in
// that order, and only then copies the data and runs the notifications; the first refusal leaves
// the value unchanged. WriteNumber encodes a number and goes the same way, while SetDefault
// applies only length and limits, and the resets copy defaults back with no checks. Pointers and
// spans handed out hold only until the next AddEntry, which may move both vectors.
std::uint64_t Widen(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

std::int64_t SignExtend(std::uint64_t value, std::uint32_t size)
{
    // Moves the sign bit up to bit 63, then shifts back arithmetically to fill with it: FFh of
    // size 1 is shifted by 56 and comes back as -1. size must be 1 to 8, since 0 would shift by
    // 64.
    const unsigned shift = 64 - 8 * size;
    return static_cast<std::int64_t>(value << shift) >> shift;
}

// Orders two numbers of the type given in their encoding: <0, 0, >0.
int CompareNumbers(DataType type, std::uint64_t a, std::uint64_t b)
{
    const std::uint32_t size = DataTypeSize(type);
    // Reals must be compared as reals: as an integer the pattern of -1.0, BF800000h, is above that
    // of 1.0, 3F800000h.
    if (type == DataType::Real32) {
        const float x = std::bit_cast<float>(static_cast<std::uint32_t>(a));
        const float y = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (type == DataType::Real64) {
        const double x = std::bit_cast<double>(a);
        const double y = std::bit_cast<double>(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (IsSigned(type)) {
        // The limits are stored sign-extended and the value is not. Extending both makes them
        // alike, and does not change a limit that is extended already.
        const std::int64_t x = SignExtend(a, size);
        const std::int64_t y = SignExtend(b, size);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Checks a value that fits the object against its limits.
std::uint32_t CheckLimits(const ObjectEntry& entry, std::span<const std::uint8_t> data)
{
    if (!IsNumeric(entry.dataType)) {
        return 0;
    }
    // The length must have been checked before, as Widen would read short data as a smaller
    // number. Both callers run CheckLength first.
    const std::uint64_t value = Widen(data);
    if (entry.dataType == DataType::Boolean && value > 1) {
        return kAbortValueRange;
    }
    if (entry.hasLowLimit && CompareNumbers(entry.dataType, value, entry.lowLimit) < 0) {
        return kAbortValueTooLow;
    }
    if (entry.hasHighLimit && CompareNumbers(entry.dataType, value, entry.highLimit) > 0) {
        return kAbortValueTooHigh;
    }
    return 0;
}

// A type of fixed size takes exactly that: an UNSIGNED16 refuses one byte as too low and three as
// too high. The others take anything from 0 bytes up to the entry's capacity.
std::uint32_t CheckLength(const ObjectEntry& entry, std::uint32_t size)
{
    const std::uint32_t fixed = DataTypeSize(entry.dataType);
    if (fixed != 0) {
        if (size < fixed) {
            return kAbortLengthTooLow;
        }
        return size > fixed ? kAbortLengthTooHigh : 0;
    }
    return size > entry.capacity ? kAbortLengthTooHigh : 0;
}

// Both ends are included, which is what lets ResetAll cover FFFFh.
bool InRange(std::uint16_t index, std::uint16_t first, std::uint16_t last) { return index >= first && index <= last; }

} // namespace

bool ObjectDictionary::AddEntry(const ObjectEntry& entry)
{
    // lower_bound gives the first entry not below the new one. That is where a duplicate would
    // stand and also the place to insert, so one search serves both.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry, [](const ObjectEntry& a, const ObjectEntry& b) {
        return a.index != b.index ? a.index < b.index : a.subIndex < b.subIndex;
    });
    if (at != entries_.end() && at->index == entry.index && at->subIndex == entry.subIndex) {
        return false;
    }
    ObjectEntry added = entry;
    added.capacity = DataTypeCapacity(entry.dataType);
    // Two blocks of the same capacity go at the end of the store, default first. With 10 bytes in
    // the store and a capacity of 4, the default lies at 10, the value at 14, and the store grows
    // to 18. Offsets rather than pointers stay right when the vector reallocates.
    added.defaultOffset = static_cast<std::uint32_t>(store_.size());
    added.valueOffset = added.defaultOffset + added.capacity;
    // A number is all zeros until it gets a default; the variable types are empty.
    added.defaultSize = added.valueSize = DataTypeSize(entry.dataType);
    store_.resize(store_.size() + 2 * static_cast<std::size_t>(added.capacity), 0);
    entries_.insert(at, added);
    return true;
}

bool ObjectDictionary::SetDefault(std::uint16_t index, std::uint8_t subIndex, std::span<const std::uint8_t> value)
{
    ObjectEntry* entry = FindMutable(index, subIndex);
    // The order matters: the limits are looked at only once the length is known to be right.
    // Access type and write checks play no part, so read-only objects get defaults too.
    if (entry == nullptr || CheckLength(*entry, static_cast<std::uint32_t>(value.size())) != 0 ||
        CheckLimits(*entry, value) != 0) {
        return false;
    }
    std::copy(value.begin(), value.end(), store_.begin() + entry->defaultOffset);
    std::copy(value.begin(), value.end(), store_.begin() + entry->valueOffset);
    entry->defaultSize = entry->valueSize = static_cast<std::uint32_t>(value.size());
    return true;
}

const ObjectEntry* ObjectDictionary::Find(std::uint16_t index, std::uint8_t subIndex) const
{
    // Must order by the same key as AddEntry, or the binary search would miss entries.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::pair(index, subIndex),
                                     [](const ObjectEntry& a, const std::pair<std::uint16_t, std::uint8_t>& key) {
                                         return a.index != key.first ? a.index < key.first : a.subIndex < key.second;
                                     });
    if (at != entries_.end() && at->index == index && at->subIndex == subIndex) {
        return &*at;
    }
    return nullptr;
}

ObjectEntry* ObjectDictionary::FindMutable(std::uint16_t index, std::uint8_t subIndex)
{
    // Casting const away is allowed because this method is not const, so the entries are not const
    // objects either.
    return const_cast<ObjectEntry*>(std::as_const(*this).Find(index, subIndex));
}

bool ObjectDictionary::HasObject(std::uint16_t index) const
{
    // Compares the index alone and so lands on the object's lowest sub-index, whatever its number.
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), index,
                                     [](const ObjectEntry& a, std::uint16_t key) { return a.index < key; });
    return at != entries_.end() && at->index == index;
}

std::span<const std::uint8_t> ObjectDictionary::Value(const ObjectEntry& entry) const
{
    // The span looks into the store itself: a later write of the entry changes the bytes under it,
    // but not the length it was made with.
    return std::span(store_).subspan(entry.valueOffset, entry.valueSize);
}

std::span<const std::uint8_t> ObjectDictionary::DefaultValue(const ObjectEntry& entry) const
{
    return std::span(store_).subspan(entry.defaultOffset, entry.defaultSize);
}

std::uint64_t ObjectDictionary::Number(std::uint16_t index, std::uint8_t subIndex, std::uint64_t fallback) const
{
    const ObjectEntry* entry = Find(index, subIndex);
    if (entry == nullptr || !IsNumeric(entry->dataType)) {
        return fallback;
    }
    // The sign is not extended: an INTEGER8 of -1 comes back as 255.
    return Widen(Value(*entry));
}

std::uint32_t ObjectDictionary::MissingAbort(std::uint16_t index) const
{
    return HasObject(index) ? kAbortNoSubIndex : kAbortNoObject;
}

std::uint32_t ObjectDictionary::Read(std::uint16_t index, std::uint8_t subIndex, std::span<std::uint8_t> out,
                                     std::uint32_t& size, WriteOrigin origin) const
{
    const ObjectEntry* entry = Find(index, subIndex);
    if (entry == nullptr) {
        return MissingAbort(index);
    }
    if (origin == WriteOrigin::Sdo && !Readable(entry->access)) {
        return kAbortWriteOnly;
    }
    const std::span<const std::uint8_t> value = Value(*entry);
    // Tested before copying, so a buffer that is too small gets no part of the value and size
    // stays as it was.
    if (value.size() > out.size()) {
        return kAbortOutOfMemory;
    }
    std::copy(value.begin(), value.end(), out.begin());
    size = static_cast<std::uint32_t>(value.size());
    return 0;
}

std::uint32_t ObjectDictionary::CheckAccess(const ObjectEntry& entry, std::uint32_t size, WriteOrigin origin) const
{
    if (origin == WriteOrigin::Sdo && !Writable(entry.access)) {
        return kAbortReadOnly;
    }
    return CheckLength(entry, size);
}

std::uint32_t ObjectDictionary::CheckWrite(const ObjectEntry& entry, std::span<const std::uint8_t> data,
                                           WriteOrigin origin) const
{
    // Access and length come first, so limits and hooks see only data of a size the object can
    // take.
    if (const std::uint32_t abortCode = CheckAccess(entry, static_cast<std::uint32_t>(data.size()), origin);
        abortCode != 0) {
        return abortCode;
    }
    if (const std::uint32_t abortCode = CheckLimits(entry, data); abortCode != 0) {
        return abortCode;
    }
    for (const CheckHook& hook : checks_) {
        if (InRange(entry.index, hook.first, hook.last)) {
            // The first hook to refuse decides the abort code, and later ones are not asked.
            if (const std::uint32_t abortCode = hook.check(*this, entry, data, origin); abortCode != 0) {
                return abortCode;
            }
        }
    }
    return 0;
}

std::uint32_t ObjectDictionary::Write(std::uint16_t index, std::uint8_t subIndex, std::span<const std::uint8_t> data,
                                      WriteOrigin origin)
{
    ObjectEntry* entry = FindMutable(index, subIndex);
    if (entry == nullptr) {
        return MissingAbort(index);
    }
    if (const std::uint32_t abortCode = CheckWrite(*entry, data, origin); abortCode != 0) {
        return abortCode;
    }
    // Fits the entry's block because CheckWrite has held the length to the fixed size or the
    // capacity. Size and bytes are both updated before the notifications, which therefore read the
    // new value.
    std::copy(data.begin(), data.end(), store_.begin() + entry->valueOffset);
    entry->valueSize = static_cast<std::uint32_t>(data.size());
    for (const NotificationHook& hook : notifications_) {
        if (InRange(index, hook.first, hook.last)) {
            // A notification may write objects itself; that write runs its own notifications
            // before this loop goes on. It must not add entries or notifications, since entry
            // points into entries_ and the loop walks notifications_.
            hook.notification(*this, *entry, origin);
        }
    }
    return 0;
}

std::uint32_t ObjectDictionary::WriteNumber(std::uint16_t index, std::uint8_t subIndex, std::uint64_t value,
                                            WriteOrigin origin)
{
    const ObjectEntry* entry = Find(index, subIndex);
    if (entry == nullptr) {
        return MissingAbort(index);
    }
    const std::uint32_t size = DataTypeSize(entry->dataType);
    // Types without a fixed size have no numeric encoding, so they are refused here and not
    // written empty.
    if (size == 0) {
        return kAbortLengthMismatch;
    }
    // The number must fit the object: as it is, or sign-extended for a signed type.
    if (size < 8 && value >> (8 * size) != 0 &&
        !(IsSigned(entry->dataType) && static_cast<std::uint64_t>(SignExtend(value, size)) == value)) {
        return kAbortValueTooHigh;
    }
    std::array<std::uint8_t, 8> bytes{};
    // Only the low bytes are kept: -2 for an INTEGER16 arrives as FFFFFFFFFFFFFFFEh, passes the
    // test above as sign-extended, and is written as FEh FFh.
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Going through Write keeps the access, limit and hook checks and the notifications the same
    // as for raw bytes.
    return Write(index, subIndex, std::span(bytes).first(size), origin);
}

void ObjectDictionary::AddWriteCheck(std::uint16_t first, std::uint16_t last, WriteCheck check)
{
    checks_.push_back({first, last, std::move(check)});
}

void ObjectDictionary::AddWriteNotification(std::uint16_t first, std::uint16_t last, WriteNotification notification)
{
    notifications_.push_back({first, last, std::move(notification)});
}

void ObjectDictionary::ResetAll() { ResetRange(0x0000, 0xFFFF); }

void ObjectDictionary::ResetRange(std::uint16_t first, std::uint16_t last)
{
    for (ObjectEntry& entry : entries_) {
        if (InRange(entry.index, first, last)) {
            // Writes straight into the store, past the checks and hooks. An entry that was given
            // no default goes back to zeros, or to empty for a variable type.
            std::copy_n(store_.begin() + entry.defaultOffset, entry.defaultSize, store_.begin() + entry.valueOffset);
            // Needed for the variable types, whose current length may differ from that of the
            // default; bytes left beyond it are no longer part of the value.
            entry.valueSize = entry.defaultSize;
        }
    }
}
