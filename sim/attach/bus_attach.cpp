/*
 * Settles which simulated bus this process uses and gets it a port there. The chosen name travels
 * through the process environment: TakeBusOption validates a name before storing it in
 * KOVRANE_SIM_BUS, and CheckBusName asks the hub for the name that results. AttachToBus then opens
 * the port, and a refusal is put into words by ReportRefusedOpen. Failures are told on standard
 * error and come back as false or -1, so the caller decides how to end.
 */
#include "sim/attach/bus_attach.h"

#include <windows.h>

#include <cstdio>
#include <string_view>

#include "toolkit/tool_options.h"

namespace {

// A name as it is shown in a message: cut where a line would run on.
void ShowName(std::string_view name, std::array<char, 96>& shown)
{
    // At most 72 characters, three dots and the terminator make 76 bytes, within the 96 of the
    // buffer.
    const std::size_t kept = name.size() < 72 ? name.size() : 72;
    std::snprintf(shown.data(), shown.size(), "%.*s%s", static_cast<int>(kept), name.data(),
                  kept < name.size() ? "..." : "");
}

} // namespace

bool TakeBusOption(int argc, char** argv, int& i)
{
    const char* option = argv[i];
    const char* name = nullptr;
    if (!TakeTextOption(argc, argv, i, name)) {
        return false;
    }
    if (simhub_bus_name_valid(name) == 0) {
        std::array<char, 96> shown{};
        ShowName(name, shown);
        std::fprintf(stderr, "error: %s: '%s' is not a bus name: a bus name is %s\n", option, shown.data(),
                     SIMHUB_BUS_NAME_RULE);
        return false;
    }
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", name);
    return true;
}

bool CheckBusName(BusNameText& name)
{
    if (simhub_bus_name(name.data(), static_cast<std::uint32_t>(name.size())) != 0) {
        return true;
    }
    std::array<char, 1024> given{}; // the name as it was given, to show its start
    // Returns the length when the value fits, but the size needed when it does not, so 1024 or
    // more means there is no usable text and only dots are shown.
    const DWORD found = GetEnvironmentVariableA("KOVRANE_SIM_BUS", given.data(), static_cast<DWORD>(given.size()));
    std::array<char, 96> shown{};
    ShowName(found < given.size() ? std::string_view(given.data(), found) : std::string_view("..."), shown);
    std::fprintf(stderr, "error: KOVRANE_SIM_BUS: '%s' is not a bus name: a bus name is %s\n", shown.data(),
                 SIMHUB_BUS_NAME_RULE);
    return false;
}

int AttachToBus(const char* owner)
{
    const int port = simhub_port_open(owner);
    if (port < 0) {
        ReportRefusedOpen();
    }
    return port;
}

void ReportRefusedOpen()
{
    std::array<char, SIMHUB_REFUSAL_SIZE> why{};
    if (simhub_port_open_refusal(why.data(), static_cast<std::uint32_t>(why.size())) == 0) {
        std::fprintf(stderr, "error: cannot attach to the simulated CAN bus\n");
        return;
    }
    std::fprintf(stderr, "error: %s\n", why.data());
}
