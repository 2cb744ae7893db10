// A process named by its id and creation time, and whether it still runs.
#include "sim/hub/process_identity.h"

namespace simhub {

uint64_t ProcessCreated(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool ProcessRuns(uint32_t pid, uint64_t created, uint64_t createdMask)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        // Access denied means that the process exists; other failures count as no such process.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    // A process object is signalled once its process has ended and can outlive it while handles
    // are open, so opening it proves nothing. The zero timeout only polls.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    const uint64_t actual = ProcessCreated(process);
    CloseHandle(process);
    // An unreadable creation time (0) counts as a match.
    return running && (actual == 0 || (actual & createdMask) == (created & createdMask));
}

} // namespace simhub
