// The doctor's report records: the registry's two views as the options open
// them, the predicted paths' names, the findings counted and the first error.
#include "field/doctor/doctor_report.h"

#include "config/windows_registry.h"

namespace {

// Supplies the registry openers, the names of predicted paths and the lookups over findings. Both
// openers return the Windows error and set key to null on failure; on success the caller owns the
// key and must close it.
LONG Open32(HKEY root, const char* path, HKEY& key)
{
    key = nullptr;
    const LONG result = RegOpenKeyExA(root, path, 0, kConfigKeyAccess, &key);
    if (result != ERROR_SUCCESS) {
        key = nullptr;
    }
    return result;
}

LONG Open64(HKEY root, const char* path, HKEY& key)
{
    key = nullptr;
    const LONG result = RegOpenKeyExA(root, path, 0, kConfigKeyAccess | KEY_WOW64_64KEY, &key);
    if (result != ERROR_SUCCESS) {
        key = nullptr;
    }
    return result;
}

} // namespace

RegistryViews SystemRegistryViews()
{
    RegistryViews views;
    views.open = Open32;
    BOOL wow64 = FALSE;
    // True only for a 32-bit process on 64-bit Windows. Otherwise open64 stays null, also in a
    // native 64-bit process, so callers test it before use.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        views.open64 = Open64;
    }
    return views;
}

const char* PredictedPathName(PredictedPath path)
{
    switch (path) {
    case PredictedPath::ChannelFirst:
        return "channel first";
    case PredictedPath::ChannelFails:
        return "channel fails";
    case PredictedPath::Board:
        return "board";
    case PredictedPath::BoardBlocked:
        return "board blocked";
    }
    return "";
}

int DoctorReport::Count(Severity severity) const
{
    int count = 0;
    for (const Finding& finding : findings) {
        count += finding.severity == severity ? 1 : 0;
    }
    return count;
}

// The pointer refers into findings, so adding to or clearing that vector can leave it dangling.
const Finding* DoctorReport::FirstError() const
{
    for (const Finding& finding : findings) {
        if (finding.severity == Severity::error) {
            return &finding;
        }
    }
    return nullptr;
}
