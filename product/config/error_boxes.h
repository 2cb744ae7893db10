// The two error boxes of the configuration step: task-modal, error icon, OK
// alone, no owner window.
#pragma once

#include <windows.h>

inline constexpr UINT kErrorBoxStyle = MB_TASKMODAL | MB_ICONERROR | MB_OK;
static_assert(kErrorBoxStyle == 0x2010);

// Board type 100, from the tool suite's profile or from the default hardware
// entry. The box names the profile key by its prefix alone.
inline constexpr char kProfileErrorCaption[] = "KOVRANE";
inline constexpr char kProfileErrorText[] =
    "Wrong Settings in Registry_Key : HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\";

// A hardware-registry library that lacks an entry point, while the monitor
// switch is on; the placeholder takes the failure code of the first missing
// entry.
inline constexpr char kBindingErrorCaption[] = "XAT00REG.DLL";
inline constexpr char kBindingErrorFormat[] = "Fehler %d beim Laden der Dll !";
