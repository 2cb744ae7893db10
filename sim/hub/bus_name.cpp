// The rule of bus names, and the name of this process's bus.
#include "sim/hub/bus_name.h"

#include <windows.h>

#include "sim/hub/hub_internal.h"
#include "sim/hub/bus_view.h"

namespace simhub {

bool KeepsBusNameRule(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        const char c = name[length];
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (!kept || length == SIMHUB_MAX_BUS_NAME) {
            return false;
        }
    }
    return length != 0;
}

BusName ReadBusName()
{
    BusName name;
    char raw[1024]; // a name too long for the rule is read whole only to show its start
    const DWORD found = GetEnvironmentVariableA("KOVRANE_SIM_BUS", raw, sizeof raw);
    if (found == 0) {
        CopyText(name.text, SIMHUB_DEFAULT_BUS);
        name.length = sizeof SIMHUB_DEFAULT_BUS - 1;
        name.valid = true;
        return name;
    }
    if (found >= sizeof raw) {
        raw[0] = '\0'; // not read: only its length is known
        name.length = found - 1;
    } else {
        name.length = found;
    }
    CopyText(name.text, raw);
    name.valid = found <= SIMHUB_MAX_BUS_NAME && KeepsBusNameRule(raw);
    return name;
}

} // namespace simhub

using namespace simhub;

SIMHUB_API int simhub_bus_name_valid(const char* name)
{
    return KeepsBusNameRule(name) ? 1 : 0;
}

SIMHUB_API int simhub_bus_name(char* name, uint32_t size)
{
    BusName read;
    if (g_bus.ready.load(std::memory_order_acquire)) {
        CopyText(read.text, g_bus.name);
        read.valid = true;
    } else {
        read = ReadBusName();
    }
    if (name != nullptr && size != 0) {
        uint32_t i = 0;
        for (; i + 1 < size && read.text[i] != '\0'; ++i) {
            name[i] = read.text[i];
        }
        name[i] = '\0';
    }
    return read.valid ? 1 : 0;
}
