// The objects that the channel library hands out handles for: enumerators,
// devices, controllers and message channels.
#pragma once

#include <array>
#include <stdint.h>

#include "sim/standins/vcinpl/channel_records.h"
#include "sim/standins/vcinpl/library_message.h"
#include "sim/hub/simhub_scripts.h"
#include "sim/standins/common/standin_lock.h"

namespace vcinpl {

struct ChannelObject {
    VciHandle handle = 0; // 0: the slot is free
    SimObject kind = SIM_OBJ_ENUMERATOR;
    VciHandle device = 0; // the device of a controller or channel
    // Enumerator.
    uint32_t nextDevice = 0;
    uint32_t deviceCount = 0;
    // Controller.
    bool timingSet = false;
    uint8_t mode = 0;
    uint8_t bt0 = 0;
    uint8_t bt1 = 0;
    uint8_t status = kStatusStopped; // status bits of its line
    // Channel.
    int port = -1; // bus port while active
    // Channel: the library messages that wait to be read. Device: those that
    // wait for its first active channel.
    LibraryMessageQueue messages;
};

// All objects of this load of the library, under the library lock.
class ObjectTable {
public:
    static constexpr size_t kCapacity = 64;

    // Opens an object with a handle never given out before by this load;
    // null when the table is full.
    ChannelObject* Open(SimObject kind, VciHandle device);
    // The open object with that handle and kind, or null.
    ChannelObject* Find(VciHandle handle, SimObject kind);
    // Closes an open object of that kind (its port too); false when the
    // handle is not one that is open.
    bool Close(VciHandle handle, SimObject kind);
    // The rate of the device's controller by its bus timing, 0 when unset.
    uint32_t DeviceRate(VciHandle device) const;
    // Closes the ports of all channels, at unload.
    void ClosePorts();
    // Every open object.
    template <typename Visit>
    void ForEach(Visit visit)
    {
        for (ChannelObject& object : objects_) {
            if (object.handle != 0) {
                visit(object);
            }
        }
    }

private:
    std::array<ChannelObject, kCapacity> objects_{};
    VciHandle nextHandle_ = 0x00010001;
};

extern standin::StandinLock g_lock;
extern ObjectTable g_objects;

} // namespace vcinpl
