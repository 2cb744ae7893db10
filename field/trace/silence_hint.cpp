/*
 * Works out which explanation fits a capture without trace lines, from the driver's settings and
 * the modules loaded in the running processes. GatherSilenceFacts does all the reading of the
 * system, while ExplainSilence builds its text from the handed-in facts alone and so gives the
 * same text for the same facts. The facts describe the moment of the call: a host that has ended
 * by then is not in the list, and a changed setting shows its new value.
 */
#include "field/trace/silence_hint.h"

#include <tlhelp32.h>

#include "config/registry_configuration.h"

namespace {

// Which of the two modules the process has loaded.
struct Loaded {
    bool driver = false;
    bool channel = false;
};

// When the modules cannot be listed, both flags stay false, and FindDriverHosts then leaves the
// process out.
Loaded LoadedModules(DWORD pid)
{
    Loaded loaded;
    const HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (modules == INVALID_HANDLE_VALUE) {
        return loaded;
    }
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    // The walk runs to the end of the list, since the two modules may come in either order and
    // finding one says nothing about the other.
    for (BOOL more = Module32First(modules, &module); more; more = Module32Next(modules, &module)) {
        loaded.driver = loaded.driver || lstrcmpiA(module.szModule, "KOVRANE.dll") == 0;
        loaded.channel = loaded.channel || lstrcmpiA(module.szModule, "vcinpl.dll") == 0;
    }
    CloseHandle(modules);
    return loaded;
}

std::string HostName(const DriverHost& host)
{
    return "process " + std::to_string(host.pid) + " (" + host.exeName + ")";
}

} // namespace

std::vector<DriverHost> FindDriverHosts()
{
    std::vector<DriverHost> hosts;
    const HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) {
        return hosts;
    }
    PROCESSENTRY32 process{};
    process.dwSize = sizeof process;
    // At most 64 hosts are collected; the walk ends once that number is reached.
    for (BOOL more = Process32First(processes, &process); more && hosts.size() < 64;
         more = Process32Next(processes, &process)) {
        const Loaded loaded = LoadedModules(process.th32ProcessID);
        if (loaded.driver) {
            hosts.push_back({process.th32ProcessID, process.szExeFile, loaded.channel});
        }
    }
    CloseHandle(processes);
    return hosts;
}

SilenceFacts GatherSilenceFacts(bool global, std::uint32_t pid)
{
    SilenceFacts facts;
    facts.monitorOn = ReadDriverSettings().monitorEnabled;
    facts.hosts = FindDriverHosts();
    facts.global = global;
    facts.pid = pid;
    return facts;
}

std::string ExplainSilence(const SilenceFacts& facts)
{
    std::string text;
    if (facts.pid != 0) {
        text += "kovrane-trace: process " + std::to_string(facts.pid) + " wrote no trace line of KOVRANE.dll.\n";
    }
    // The hosts that could have written: every one, or the one of --pid.
    std::vector<const DriverHost*> hosts;
    // The pointers refer to elements of facts.hosts, which stays unchanged for the whole call.
    for (const DriverHost& host : facts.hosts) {
        if (facts.pid == 0 || host.pid == facts.pid) {
            hosts.push_back(&host);
        }
    }
    // "CANMonitor" is on and still no line: each host is on the channel path.
    bool allOnChannel = facts.monitorOn && !hosts.empty();
    // A single host without the channel library turns the flag off, and the general text is given.
    // With no host at all it was false from the start; otherwise this loop would have nothing to
    // disprove and the special text would name nobody.
    for (const DriverHost* host : hosts) {
        allOnChannel = allOnChannel && host->channelPath;
    }
    if (allOnChannel) {
        text += "kovrane-trace: no trace line of KOVRANE.dll was seen: ";
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            text += (i == 0 ? "" : ", ") + HostName(*hosts[i]);
        }
        return text + (hosts.size() == 1 ? " has its line" : " have their lines") +
               " open on the channel path (vcinpl.dll), and the channel path writes no trace lines.\n";
    }
    text += "kovrane-trace: no trace line of KOVRANE.dll was seen. The driver traces only the board path\n"
            "  and only while \"CANMonitor\" in its driver key is not 0; the channel path (vcinpl.dll)\n"
            "  writes no trace";
    // The advice to use --global is left out when the capture already ran with it.
    text += facts.global ? ".\n"
                         : ";\n  a host that runs in another session (a service) writes to the global buffer:\n"
                           "  run kovrane-trace --global as administrator.\n";
    return text;
}
