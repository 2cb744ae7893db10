// The contract of KOVRANE.dll with every program that loads it at run time:
// the exports with their names, ordinals and types, and the typed loader that
// looks them up by name. The module definition (kovrane.def) lists the same
// names and ordinals; a test holds the two together. Needs nothing but
// Windows, so the shipped host console, its doctor and the harness all use it.
#pragma once

#include <windows.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/exports.h"

// The exports by their place in kDriverExports.
enum class DriverExport : std::size_t { close, open, receive, send, setReceiveMask, count };

inline constexpr std::size_t kDriverExportCount = static_cast<std::size_t>(DriverExport::count);

// One export of the contract: its plain name and its ordinal.
struct ExportEntry {
    std::string_view name;
    std::uint16_t ordinal;
};

// In ordinal order, which is also the order of DriverExport.
inline constexpr std::array<ExportEntry, kDriverExportCount> kDriverExports{{
    {"CANClose", 1},
    {"CANOpen", 2},
    {"CANReceive", 3},
    {"CANSend", 4},
    {"CANSetReceiveMask", 5},
}};

inline constexpr const ExportEntry& DriverExportEntry(DriverExport which)
{
    return kDriverExports[static_cast<std::size_t>(which)];
}

namespace export_contract_detail {
constexpr bool OrdinalsRunFromOne()
{
    for (std::size_t i = 0; i < kDriverExports.size(); ++i) {
        if (kDriverExports[i].ordinal != i + 1) {
            return false;
        }
    }
    return true;
}
} // namespace export_contract_detail

static_assert(export_contract_detail::OrdinalsRunFromOne(), "the ordinals run from 1 in the order of the table");
static_assert(DriverExportEntry(DriverExport::setReceiveMask).name == "CANSetReceiveMask");

// The exports, typed by the driver's own declarations.
struct DriverExports {
    decltype(&CANClose) close = nullptr;
    decltype(&CANOpen) open = nullptr;
    decltype(&CANReceive) receive = nullptr;
    decltype(&CANSend) send = nullptr;
    decltype(&CANSetReceiveMask) setReceiveMask = nullptr;

    // Whether each export was found, in the order of kDriverExports.
    std::array<bool, kDriverExportCount> Found() const
    {
        return {close != nullptr, open != nullptr, receive != nullptr, send != nullptr, setReceiveMask != nullptr};
    }
    bool Complete() const
    {
        for (const bool found : Found()) {
            if (!found) {
                return false;
            }
        }
        return true;
    }
};

namespace export_contract_detail {
template <typename Function>
void LookUp(HMODULE driver, DriverExport which, Function& function)
{
    // The names are literals of the table above, so they are zero-terminated.
    function = std::bit_cast<Function>(GetProcAddress(driver, DriverExportEntry(which).name.data()));
}
} // namespace export_contract_detail

// Looks the exports up in a loaded KOVRANE.dll; the ones it lacks stay null.
// True when all were found.
inline bool LookUpDriverExports(HMODULE driver, DriverExports& api)
{
    using export_contract_detail::LookUp;
    LookUp(driver, DriverExport::close, api.close);
    LookUp(driver, DriverExport::open, api.open);
    LookUp(driver, DriverExport::receive, api.receive);
    LookUp(driver, DriverExport::send, api.send);
    LookUp(driver, DriverExport::setReceiveMask, api.setReceiveMask);
    return api.Complete();
}
