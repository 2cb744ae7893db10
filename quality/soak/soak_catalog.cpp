// The soak's catalog: the variant folders found under sim/variants.
#include "quality/soak/soak_catalog.h"

namespace soak {
namespace {

// Builds the list of variant folder names once, on the first call, and hands out the same list
// from then on. The names are put together from the three export tables, with a prefix for each
// library, and the disk is not consulted. Index 0 is the empty name, 1 to 18 are channel variants,
// 19 to 29 board variants and 30 to 54 registry variants, so a change in table order moves the
// indices. Each array size must match its names, because an unfilled place would be a null pointer
// in the string building.
constexpr std::array<const char*, 18> kChannelExports{
    "vciInitialize",        "vciFormatError",        "vciEnumDeviceOpen",     "vciEnumDeviceNext",
    "vciEnumDeviceClose",   "vciDeviceOpen",         "vciDeviceClose",        "canControlOpen",
    "canControlClose",      "canControlInitialize",  "canControlStart",       "canChannelOpen",
    "canChannelClose",      "canChannelInitialize",  "canChannelActivate",    "canChannelPeekMessage",
    "canChannelReadMessage", "canChannelPostMessage",
};

constexpr std::array<const char*, 11> kBoardExports{
    "VCI_PrepareBoard", "VCI2_PrepareBoard", "VCI_InitCan",     "VCI_SetAccMask",
    "VCI_ConfigQueue",  "VCI_AssignRxQueObj", "VCI_StartCan",   "VCI_ReadQueObj",
    "VCI_TransmitObj",  "VCI_CancelBoard",   "VCI_ResetCan",
};

constexpr std::array<const char*, 25> kRegistryExports{
    "XAT_GetXatRegKey",       "XAT_GetRegKeyFromHwEntry", "XAT_CreateNewHwEntry",   "XAT_DeleteHwEntry",
    "XAT_FindHwEntry",        "XAT_EnumHwEntry",          "XAT_GetHwEntryVar",      "XAT_SetHwEntryVarString",
    "XAT_SetHwEntryVarDWORD", "XAT_SetDefaultHwEntry",    "XAT_GetDefaultHwEntry",  "XAT_GetNewCardType",
    "XAT_RegisterServer",     "XAT_UnregisterServer",     "XAT_SelectHardware",     "XAT_InstallHardware",
    "XAT_GetConfig",          "XAT_SetPCMCIASettings",    "XAT_Get_LPT_Info",       "XAT_Get_COM_Info",
    "XAT_SetISASettings",     "XAT_DelISASettings",       "XAT_CleanPCMCIASettings", "XAT_GetProductVersion",
    "XAT_CheckProductVersion",
};

} // namespace

const std::vector<std::string>& VariantFolders()
{
    // Later calls skip the lambda, and the returned reference stays valid until static objects are
    // destroyed at exit.
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> all{""};
        for (const char* entry : kChannelExports) {
            all.push_back(std::string("vcinpl-no-") + entry);
        }
        for (const char* entry : kBoardExports) {
            all.push_back(std::string("vci11un6-no-") + entry);
        }
        for (const char* entry : kRegistryExports) {
            all.push_back(std::string("xat11reg-no-") + entry);
        }
        return all;
    }();
    return folders;
}

} // namespace soak
