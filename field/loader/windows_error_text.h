// A Windows error of a library load, by number and meaning, as the field
// engineer reads it.
#pragma once

#include <windows.h>

#include <string>

// "126 (a library it needs is not found)", "1114 (its start-up code refused
// to load)", ...; errors without a text of their own take FormatMessage's.
std::string WindowsErrorText(DWORD error);

// The error of an image that demands a signature check it cannot pass.
inline constexpr DWORD kErrorInvalidImageHash = 577;
