// The services every simulated device runs, made for its dictionary, in the
// order in which they see each frame and each tick.
#pragma once

#include <memory>
#include <vector>

#include "canopen/object_dictionary.h"
#include "sim/node/device_service.h"

std::vector<std::unique_ptr<DeviceService>> MakeDeviceServices(const ObjectDictionary& dictionary);
