// A device from its EDS or DCF file: the dictionary that the reader builds
// for its node-id, with the PDOs that the device's services can serve. An
// enabled PDO whose mapping cannot be served (an object that is missing or
// cannot be mapped, more than 64 bits) starts disabled, bit 31 of its COB-ID
// set, as a deviation; a master may map it anew. A disabled PDO's mapping is
// checked only when a master enables it.
#pragma once

#include <cstdint>
#include <vector>

#include "canopen/eds_reader.h"
#include "canopen/object_dictionary.h"

// Builds the device's dictionary and appends the deviations of its PDOs to
// deviations (those of the file itself are in the description). False with
// error for a value the reader refuses, and in the strict reading for a PDO
// that cannot be served.
bool BuildDevice(const EdsDescription& description, std::uint8_t nodeId, EdsReading reading,
                 ObjectDictionary& dictionary, std::vector<EdsDeviation>& deviations, EdsError& error);
