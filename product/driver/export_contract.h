// The contract of KOVRANE.dll with every program that loads it at run time:
// the five exports with their names, ordinals and types, and the typed loader
// that looks them up by name. The module definition (kovrane.def) lists the
// same names and ordinals; a test holds the two together. Needs nothing but
// Windows, so the shipped host console, its doctor and the harness all use it.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "driver/exports.h"

// One export of the contract: its plain name and its ordinal.
struct ExportEntry {
    std::string_view name;
    std::uint16_t ordinal;
};

// In ordinal order, which is also the order of the names.
inline constexpr std::array<ExportEntry, 5> kDriverExports{{
    {"CANClose", 1},
    {"CANOpen", 2},
    {"CANReceive", 3},
    {"CANSend", 4},
    {"CANSetReceiveMask", 5},
}};

// The five exports, typed by the driver's own declarations, in the order of
// kDriverExports.
struct DriverExports {
    decltype(&CANClose) close = nullptr;
    decltype(&CANOpen) open = nullptr;
    decltype(&CANReceive) receive = nullptr;
    decltype(&CANSend) send = nullptr;
    decltype(&CANSetReceiveMask) setReceiveMask = nullptr;

    bool Complete() const { return close && open && receive && send && setReceiveMask; }
};

namespace export_contract_detail {
template <typename Function>
void LookUp(HMODULE driver, std::size_t index, Function& function)
{
    // The names are literals of the table above, so they are zero-terminated.
    function = std::bit_cast<Function>(GetProcAddress(driver, kDriverExports[index].name.data()));
}
}  // namespace export_contract_detail

// Looks the five exports up in a loaded KOVRANE.dll; the ones it lacks stay
// null. True when all five were found.
inline bool LookUpDriverExports(HMODULE driver, DriverExports& api)
{
    export_contract_detail::LookUp(driver, 0, api.close);
    export_contract_detail::LookUp(driver, 1, api.open);
    export_contract_detail::LookUp(driver, 2, api.receive);
    export_contract_detail::LookUp(driver, 3, api.send);
    export_contract_detail::LookUp(driver, 4, api.setReceiveMask);
    return api.Complete();
}
