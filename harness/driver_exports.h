// The five exports of KOVRANE.dll as a caller that loads it at run time sees
// them: typed by the driver's own declarations, looked up by name. Needs
// nothing but Windows, so the host console uses it too.
#pragma once

#include <windows.h>

#include <bit>

#include "driver/exports.h"

struct DriverExports {
    decltype(&CANClose) close = nullptr;
    decltype(&CANOpen) open = nullptr;
    decltype(&CANReceive) receive = nullptr;
    decltype(&CANSend) send = nullptr;
    decltype(&CANSetReceiveMask) setReceiveMask = nullptr;

    bool Complete() const { return close && open && receive && send && setReceiveMask; }
};

// Looks the five exports up in a loaded KOVRANE.dll; the ones it lacks stay
// null. True when all five were found.
inline bool LookUpDriverExports(HMODULE driver, DriverExports& api)
{
    api.close = std::bit_cast<decltype(api.close)>(GetProcAddress(driver, "CANClose"));
    api.open = std::bit_cast<decltype(api.open)>(GetProcAddress(driver, "CANOpen"));
    api.receive = std::bit_cast<decltype(api.receive)>(GetProcAddress(driver, "CANReceive"));
    api.send = std::bit_cast<decltype(api.send)>(GetProcAddress(driver, "CANSend"));
    api.setReceiveMask = std::bit_cast<decltype(api.setReceiveMask)>(GetProcAddress(driver, "CANSetReceiveMask"));
    return api.Complete();
}
