// What the doctor's checks share: the options, the driver as loaded, the three
// vendor libraries as found, and the registry as the driver reads it. Each
// check reads what earlier checks established and adds its own part.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "field/doctor/doctor_report.h"
#include "field/loader/driver_library.h"
#include "field/loader/library_search.h"
#include "field/loader/pe_file.h"

enum class LibraryRole { Channel, HwRegistry, Board };

// What the image check makes of one library file.
struct LibraryImage {
    PeFile file;            // its version resource and the stand-in mark
    bool loadable = false;  // LoadLibraryA would load it
    Findings findings;      // why not, or what else is wrong with it
    std::vector<std::string> missingEntries; // entry points GetProcAddress does not find
    std::vector<std::string> dependencies;   // the libraries it needs, as found ("name: path")
};

struct LibraryState {
    LibraryRole role = LibraryRole::Channel;
    std::string name;       // the name the driver loads it by
    LibrarySearch search;
    LibraryImage image;
    bool loadable = false;
    std::vector<std::string> missing;       // entry points the driver looks up that it lacks
    std::vector<std::string> missingNeeded; // of those, the ones without which it cannot serve
    std::int32_t bindingCode = 1;           // hardware registry: what binding its groups gives
    const char* firstMissing = nullptr;     // hardware registry: the entry that gives that code
    int firstMissingGroup = 0;
};

// The registry as the driver reads it at its next CANOpen.
struct DriverRegistry {
    std::string boardLibraryName;  // "VCIDLL" as the driver takes it
    bool boardLibraryRelative = false; // a folder in it, but not a full path
    std::uint32_t monitor = 0;
    bool gate = false;             // HKEY_LOCAL_MACHINE\Software\IXXAT\HW opens
    std::string profile;
    std::string profileKey;
    std::uint32_t boardType = 1;
    std::uint32_t location = 0;
    std::uint32_t irq = 0;
};

struct DoctorContext {
    const DoctorOptions& options;
    RegistryViews views;
    DoctorReport& report;
    DriverLibrary driver;
    DriverRegistry registry;
    LibraryState channel;
    LibraryState hwRegistry;
    LibraryState board;
    bool probed = false;   // the load probe ran (ProbeLibraries)

    // The hardware-registry library passes its version check's look-ups, so
    // the driver tries it before the profile.
    bool HwRegistryTried() const { return hwRegistry.loadable && hwRegistry.missingNeeded.empty(); }

    void Section(const std::string& title) { report.sections.push_back({title, {}}); }
    __attribute__((format(gnu_printf, 2, 3))) void Line(const char* format, ...);
    // A file examined, once, for the support report.
    void Examined(const std::string& path, const std::string& version);
};

// The helpers the checks share.
const char* RoleName(LibraryRole role); // "channel library"
// The entry points the driver looks up in a library of that role, in its order.
std::vector<const char*> LookedUp(LibraryRole role);
std::string JoinList(const std::vector<std::string>& items, const char* separator);
// A text as the report shows it, in double quotes: printable characters as
// they are, every other byte as \xNN.
std::string Printable(const std::string& text);
std::string NumberText(std::uint32_t value); // "53248 (0xD000)"
const char* RootName(HKEY root);
