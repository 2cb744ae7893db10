// The one list of a device's services, in the order they see frames and ticks;
// each service's file makes it.
#include "sim/node/device_services.h"

#include <array>

// Each service's file makes it.
std::unique_ptr<DeviceService> MakeSdoServerService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeHeartbeatService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeEmergencyService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeHeartbeatConsumerService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeNodeGuardingService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeSyncConsumerService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakeSyncProducerService(const ObjectDictionary& dictionary);
std::unique_ptr<DeviceService> MakePdoService(const ObjectDictionary& dictionary);

namespace {

using ServiceMaker = std::unique_ptr<DeviceService> (*)(const ObjectDictionary&);

// The order in which the services see each frame (the first that takes it
// ends the round), each tick, and the status line's parts. A SYNC producer
// goes before the PDOs, so that a device's own SYNC drives its PDOs in the
// same tick.
constexpr auto kServices = std::to_array<ServiceMaker>({
    MakeSdoServerService,
    MakeHeartbeatService,
    MakeEmergencyService,
    MakeHeartbeatConsumerService,
    MakeNodeGuardingService,
    MakeSyncConsumerService,
    MakeSyncProducerService,
    MakePdoService,
});

} // namespace

std::vector<std::unique_ptr<DeviceService>> MakeDeviceServices(const ObjectDictionary& dictionary)
{
    std::vector<std::unique_ptr<DeviceService>> services;
    services.reserve(kServices.size());
    for (const ServiceMaker make : kServices) {
        services.push_back(make(dictionary));
    }
    return services;
}
