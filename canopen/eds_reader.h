// The reader of device descriptions in the EDS/DCF format (CiA 306): an INI
// text of sections and key=value lines. It reads
//   [DeviceInfo], [MandatoryObjects], [OptionalObjects], [ManufacturerObjects]
//   (the lists of objects, "SupportedObjects=" and "1=0x1000"),
//   [XXXX] and [XXXXsubY] (an object and its sub-objects, hexadecimal),
//   CompactSubObj with [XXXXName] and [XXXXValue], [DummyUsage],
// with ParameterName, ObjectType (VAR, ARRAY, RECORD; DOMAIN and DEFTYPE read as
// a VAR, DEFSTRUCT as a RECORD), DataType, AccessType
// (ro, wo, rw, rwr, rww, const), DefaultValue, LowLimit, HighLimit,
// PDOMapping and a DCF's ParameterValue (which then takes the place of the
// default, unless it is left empty). Other sections and keys are passed over.
//
// Reading is in two steps: ParseEds turns the text into a description that
// does not depend on the node-id (values are kept as their text, with the
// line they came from), BuildObjectDictionary makes the dictionary of one
// device from it, with $NODEID taken as that device's node-id. Both stop at
// the first fault and say where it is.
//
// The deviations that real files show (eds_finding.h) are taken in their
// sound reading: ParseEds writes the text as the file meant it (a suffix
// taken off a number, a limit clamped to its type, a missing sub-index 0
// added, ...) and records each deviation with its line and section. The
// strict reading refuses the first deviation instead. A file is refused
// only when no device can be served from it: 1000h, 1001h or 1018h not
// described, a data type that the node cannot store, a value that is not a
// value of its type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canopen/eds_finding.h"
#include "canopen/eds_value.h"
#include "canopen/object_dictionary.h"

// One entry of the description, as written in the file.
struct EdsEntry {
    std::uint16_t index = 0;
    std::uint8_t subIndex = 0;
    unsigned line = 0;      // of the section header
    std::string section;    // "1018sub2"
    std::string name;
    ObjectType objectType = ObjectType::Var;
    DataType dataType = DataType::Unsigned8;
    AccessType access = AccessType::ReadOnly;
    bool pdoMapping = false;
    std::string defaultValue; // the text; ParameterValue when the file gave one
    unsigned defaultLine = 0;
    std::string lowLimit;     // empty: none
    unsigned lowLimitLine = 0;
    std::string highLimit;
    unsigned highLimitLine = 0;
};

struct EdsDescription {
    DeviceInfo info;
    std::uint8_t dummyUsage = 0;     // bit n: Dummy000n=1
    std::vector<EdsEntry> entries;   // sorted by index, then sub-index
    std::vector<EdsDeviation> deviations; // taken in their sound reading, in the order of the file's reading
};

struct EdsReading {
    bool strict = false; // refuse every deviation from CiA 306
};

// Parses the text of an EDS or DCF. Returns false and fills error for a text
// that breaks the format (a line that is neither a section, a key=value, a
// comment nor blank; a key before the first section; a section or key given
// twice), an ARRAY or RECORD without sub-objects, a wrong type (ObjectType,
// DataType, AccessType, PDOMapping), or 1000h, 1001h or 1018h not
// described; and, in the strict reading, for the first deviation.
// [OptionalObjects] and [ManufacturerObjects] may be left out when they would
// be empty.
bool ParseEds(std::string_view text, EdsDescription& description, EdsError& error, EdsReading reading = {});

// Reads the file and parses it; a file that cannot be read is an error of line 0.
bool ReadEdsFile(const std::string& path, EdsDescription& description, EdsError& error, EdsReading reading = {});

// Builds the dictionary of the device with the node-id (1 to 127). Returns
// false and fills error for a value that cannot be read as its data type, is
// too long for it, lies outside its limits, or for limits on a type that has
// none.
bool BuildObjectDictionary(const EdsDescription& description, std::uint8_t nodeId, ObjectDictionary& dictionary,
                           EdsError& error);
