// The 21 entry points of the hardware-registry stand-in that the driver only
// looks up. Each records itself and returns 0 (or a scripted result); none
// writes through its arguments.
#include <windows.h>

#include "sim/standins/xat11reg/hw_entry_config.h"
#include "sim/standins/common/recorded_call.h"
#include "sim/hub/simhub_scripts.h"

using standin::RecordedCall;

#define XAT_ENTRY extern "C" int32_t WINAPI

namespace {
int32_t Stub(const RecordedCall& call)
{
    return call.Run([] { return xat11reg::kOk; });
}
} // namespace

// Group 1: hardware entries.
XAT_ENTRY XAT_GetXatRegKey(char* key, uint32_t size)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_GetXatRegKey", key, size));
}
XAT_ENTRY XAT_GetRegKeyFromHwEntry(uint32_t entry, char* key, uint32_t size)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_GetRegKeyFromHwEntry", entry, key, size));
}
XAT_ENTRY XAT_CreateNewHwEntry(uint32_t cardType, uint32_t* entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_CreateNewHwEntry", cardType, entry));
}
XAT_ENTRY XAT_DeleteHwEntry(uint32_t entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_DeleteHwEntry", entry));
}
XAT_ENTRY XAT_FindHwEntry(uint32_t cardType, uint32_t index, uint32_t* entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_FindHwEntry", cardType, index, entry));
}
XAT_ENTRY XAT_EnumHwEntry(uint32_t index, uint32_t* entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_EnumHwEntry", index, entry));
}
XAT_ENTRY XAT_GetHwEntryVar(uint32_t entry, const char* name, void* value, uint32_t size)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_GetHwEntryVar", entry, name, value, size));
}
XAT_ENTRY XAT_SetHwEntryVarString(uint32_t entry, const char* name, const char* value)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SetHwEntryVarString", entry, name, value));
}
XAT_ENTRY XAT_SetHwEntryVarDWORD(uint32_t entry, const char* name, uint32_t value)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SetHwEntryVarDWORD", entry, name, value));
}
XAT_ENTRY XAT_SetDefaultHwEntry(uint32_t entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SetDefaultHwEntry", entry));
}
XAT_ENTRY XAT_GetNewCardType(uint32_t entry, uint32_t* cardType)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_GetNewCardType", entry, cardType));
}

// Group 2: server registration.
XAT_ENTRY XAT_RegisterServer(void)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_RegisterServer"));
}
XAT_ENTRY XAT_UnregisterServer(void)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_UnregisterServer"));
}

// Group 3: selection and installation (XAT_GetConfig is in hw_registry_exports.cpp).
XAT_ENTRY XAT_SelectHardware(HWND owner, uint32_t* entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SelectHardware", owner, entry));
}
XAT_ENTRY XAT_InstallHardware(HWND owner)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_InstallHardware", owner));
}

// Group 4: bus-specific settings.
XAT_ENTRY XAT_SetPCMCIASettings(uint32_t entry, uint32_t socket)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SetPCMCIASettings", entry, socket));
}
XAT_ENTRY XAT_Get_LPT_Info(uint32_t port, void* info)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_Get_LPT_Info", port, info));
}
XAT_ENTRY XAT_Get_COM_Info(uint32_t port, void* info)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_Get_COM_Info", port, info));
}
XAT_ENTRY XAT_SetISASettings(uint32_t entry, uint32_t address, uint32_t irq)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_SetISASettings", entry, address, irq));
}
XAT_ENTRY XAT_DelISASettings(uint32_t entry)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_DelISASettings", entry));
}
XAT_ENTRY XAT_CleanPCMCIASettings(void)
{
    return Stub(RecordedCall(SIM_LIB_HW_REGISTRY, "XAT_CleanPCMCIASettings"));
}
