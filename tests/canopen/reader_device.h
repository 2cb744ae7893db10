// The test device of the reader (tests/eds/reader_device.eds) as the tests of
// the dictionary and of the SDO server load it: its node-id, a few of its
// objects and their defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canopen/eds_reader.h"
#include "canopen/object_dictionary.h"

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kNode = 5;
inline constexpr std::uint16_t kOctets = 0x2002;   // OCTET_STRING, rw, "DEADBEEF01"
inline constexpr std::uint16_t kName = 0x1008;     // VISIBLE_STRING, const, 35 bytes
inline constexpr std::uint16_t kSetPoint = 0x2000; // INTEGER16, rww, -100..100, -5
inline const Bytes kOctetsDefault{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
inline const std::string kNameText = "Reader test device with a long name";

inline ObjectDictionary LoadDevice()
{
    EdsDescription description;
    ObjectDictionary dictionary;
    EdsError error;
    EXPECT_TRUE(ReadEdsFile(KOVRANE_TEST_EDS_DIR "/reader_device.eds", description, error) &&
                BuildObjectDictionary(description, kNode, dictionary, error))
        << EdsErrorText(error);
    return dictionary;
}

inline Bytes ValueOf(const ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t sub = 0)
{
    const ObjectEntry* entry = dictionary.Find(index, sub);
    if (entry == nullptr) {
        return {};
    }
    const auto value = dictionary.Value(*entry);
    return Bytes(value.begin(), value.end());
}
