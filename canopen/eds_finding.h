// What the reader of device descriptions finds in a file beside the objects:
// a deviation from CiA 306 that it takes in its sound reading (a warning,
// or an error when the reading is strict), or a fault that leaves no device
// to serve (an error). Each names its line and section, what the format asks
// and what the node takes instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The deviations that real files show, each with its sound reading.
enum class EdsDeviationKind : std::uint8_t {
    None,                // not a deviation: a fault of the file
    ByteOrderMark,       // a UTF-8 byte-order mark before the first line: passed over
    CarriageReturnLines, // lines ended by CR alone: read as line ends
    NoDeviceInfo,        // no [DeviceInfo]: the device's information stays empty
    InformativeEntry,    // an empty or unreadable number in [DeviceInfo]: 0
    NoMandatoryList,     // no [MandatoryObjects]: the objects described are served
    MandatoryNotListed,  // 1000h, 1001h or 1018h missing from [MandatoryObjects]: served where described
    ObjectCount,         // SupportedObjects disagrees with the entries: counted from the entries
    ListedNotDescribed,  // an object listed without its section: passed over
    ListedTwice,         // an index listed twice: the object once
    UnlistedObject,      // an object described in no list: served
    SubNumber,           // SubNumber disagrees with the sub-objects: the sub-objects described
    NoSubIndexZero,      // an ARRAY or RECORD without sub-index 0: derived from the sub-objects
    CompactRecord,       // CompactSubObj on a RECORD: its sub-objects, or the compact entries
    CompilerSuffix,      // a number with U, L, UL, LL...: the number
    LimitBeyondType,     // a limit outside its data type: clamped to the type
    MissingDefault,      // limits and no default (or an empty one) that 0 lies outside: the nearest limit
    EmptyParameterValue, // a DCF's empty ParameterValue beside a DefaultValue: the DefaultValue
    UnsignedHexLimits,   // a signed type's limits in hexadecimal that leave no value as bit patterns: the whole type
    OddDomainDigits,     // a DOMAIN default of an odd number of hex digits: a leading 0 nibble
    UnservablePdo,       // an enabled PDO whose mapping the node cannot serve: starts disabled
    // Not a deviation of the file, a limit of the simulated bus, warned of in every reading:
    RemoteRequestPdo,    // an enabled TPDO sent on a remote request (type 252, 253): served, never sent
};

// "supported-objects-count": the kind's name for tools.
const char* EdsDeviationName(EdsDeviationKind kind);
// What CiA 306 asks where the kind deviates: "SupportedObjects gives the number of entries of the list".
const char* EdsDeviationAsks(EdsDeviationKind kind);

// A fault that refuses the file, or a deviation that the strict reading refuses.
struct EdsError {
    unsigned line = 0;    // 1-based; 0 when the fault is the file as a whole
    std::string section;  // the section the fault is in, without brackets; empty before the first
    std::string message;
    EdsDeviationKind kind = EdsDeviationKind::None;
};

// A deviation taken in its sound reading.
struct EdsDeviation {
    EdsDeviationKind kind = EdsDeviationKind::None;
    unsigned line = 0;
    std::string section;
    std::string found; // what the file has: "SupportedObjects is 3, but the list has 2 entries"
    std::string takes; // what the node takes: "the 2 entries listed"
};

// "line 12, section [1017]: DataType 0x0099 is not a known data type"
std::string EdsErrorText(const EdsError& error);
// "line 4, section [MandatoryObjects]: SupportedObjects is 3, but ...; the node takes the 2 entries listed"
std::string EdsDeviationText(const EdsDeviation& deviation);
// "line 4, section [MandatoryObjects]" (either part left out when it is not known)
std::string EdsPlace(unsigned line, std::string_view section);

// The text with its control bytes written out (a NUL as \0, a tab as \t,
// others as \xNN), so that a message quoting the file prints whole.
std::string PrintableText(std::string_view text);
