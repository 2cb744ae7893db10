// The objects of the plain node, the device kovrane-node plays without an EDS.
#include <gtest/gtest.h>

#include "sim/node/built_in_dictionary.h"
#include "tests/canopen/reader_device.h"

namespace {

TEST(BuiltInDictionary, ObjectsOfThePlainNode)
{
    const ObjectDictionary dictionary = BuiltInDictionary(9, 300);
    EXPECT_EQ(dictionary.Number(0x1000, 0), kDefaultDeviceType);
    EXPECT_EQ(dictionary.Number(0x1017, 0), 300u);
    EXPECT_EQ(dictionary.Number(0x1018, 4), 9u);
    EXPECT_EQ(ValueOf(dictionary, 0x1008), Bytes(kDeviceName.begin(), kDeviceName.end()));
    EXPECT_EQ(dictionary.Entries().size(), 9u);
}

} // namespace
