#include "field/host/driver_library.h"

#include <array>
#include <string_view>

namespace {

constexpr char kDriverFileName[] = "KOVRANE.dll";

// The first of the five exports that the library lacks, in the order in
// which a host uses them.
const char* FirstMissingExport(const DriverExports& api)
{
    if (api.open == nullptr) {
        return "CANOpen";
    }
    if (api.send == nullptr) {
        return "CANSend";
    }
    if (api.receive == nullptr) {
        return "CANReceive";
    }
    if (api.setReceiveMask == nullptr) {
        return "CANSetReceiveMask";
    }
    return "CANClose";
}

} // namespace

bool LoadDriverLibrary(const char* path, DriverLibrary& driver, LineText& error)
{
    error.Clear();
    driver = {};
    const HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        error.Format("cannot load the driver library %s (Windows error %lu)", path, GetLastError());
        return false;
    }
    DriverLibrary found{};
    found.module = module;
    if (!LookUpDriverExports(module, found)) {
        error.Format("the driver library has no export %s", FirstMissingExport(found));
        FreeLibrary(module);
        return false;
    }
    driver = found;
    return true;
}

void FreeDriverLibrary(DriverLibrary& driver)
{
    if (driver.module != nullptr) {
        FreeLibrary(driver.module);
    }
    driver = {};
}

bool DefaultDriverPath(LineText& path)
{
    std::array<char, MAX_PATH> exe{};
    const DWORD length = GetModuleFileNameA(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (length == 0 || length >= exe.size()) {
        return false;
    }
    const std::string_view exePath(exe.data(), length);
    const std::size_t slash = exePath.find_last_of("\\/");
    path.Clear();
    if (slash != std::string_view::npos) {
        path.Append(exePath.substr(0, slash + 1));
    }
    path.Append(kDriverFileName);
    return !path.Truncated();
}
