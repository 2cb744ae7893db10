// Handles of the channel library and what stands behind them.
#include "sim/standins/vcinpl/channel_objects.h"

namespace vcinpl {

standin::StandinLock g_lock;
ObjectTable g_objects;

ChannelObject* ObjectTable::Open(SimObject kind, VciHandle device)
{
    for (ChannelObject& object : objects_) {
        if (object.handle == 0) {
            object = ChannelObject{};
            object.handle = nextHandle_++;
            if (nextHandle_ == 0) {
                nextHandle_ = 1;
            }
            object.kind = kind;
            object.device = device;
            simhub_object_opened(kind);
            return &object;
        }
    }
    return nullptr;
}

ChannelObject* ObjectTable::Find(VciHandle handle, SimObject kind)
{
    if (handle == 0) {
        return nullptr;
    }
    for (ChannelObject& object : objects_) {
        if (object.handle == handle && object.kind == kind) {
            return &object;
        }
    }
    return nullptr;
}

bool ObjectTable::Close(VciHandle handle, SimObject kind)
{
    ChannelObject* object = Find(handle, kind);
    if (object == nullptr) {
        return false;
    }
    if (object->port >= 0) {
        simhub_port_close(object->port);
    }
    *object = ChannelObject{};
    simhub_object_closed(kind);
    return true;
}

uint32_t ObjectTable::DeviceRate(VciHandle device) const
{
    for (const ChannelObject& object : objects_) {
        if (object.handle != 0 && object.kind == SIM_OBJ_CONTROLLER && object.device == device && object.timingSet) {
            return simhub_rate_from_timing(object.bt0, object.bt1);
        }
    }
    return 0;
}

void ObjectTable::ClosePorts()
{
    for (ChannelObject& object : objects_) {
        if (object.handle != 0 && object.port >= 0) {
            simhub_port_close(object.port);
            object.port = -1;
        }
    }
}

} // namespace vcinpl
