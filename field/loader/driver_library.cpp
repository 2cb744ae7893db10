// The one loader of KOVRANE.dll: LoadLibraryA, the exports looked up through
// the contract, the missing ones named.
#include "field/loader/driver_library.h"

#include <array>
#include <string>

#include "field/loader/library_search.h"

namespace {

constexpr char kDriverFileName[] = "KOVRANE.dll";

// "has no export CANOpen", or "has no exports CANClose, CANOpen": every
// export that the library lacks, in ordinal order.
void NameMissingExports(const DriverExports& api, LineBuffer& error)
{
    const std::array<bool, kDriverExportCount> found = api.Found();
    std::size_t missing = 0;
    for (const bool present : found) {
        missing += present ? 0 : 1;
    }
    error.Append(missing == 1 ? "the driver library has no export " : "the driver library has no exports ");
    const char* separator = "";
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!found[i]) {
            error.Append(separator);
            error.Append(kDriverExports[i].name);
            separator = ", ";
        }
    }
}

} // namespace

bool LoadDriverLibrary(const char* path, DriverLibrary& driver, LineBuffer& error)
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
        NameMissingExports(found, error);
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

bool DefaultDriverPath(LineBuffer& path)
{
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        return false;
    }
    path.Clear();
    path.Append(folder);
    path.Append("\\");
    path.Append(kDriverFileName);
    return !path.Truncated();
}
