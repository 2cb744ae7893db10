// KOVRANE.dll loaded for the benchmark, with one path's stand-ins and a scratch
// registry around it.
#include "quality/bench/bench_driver.h"

#include <cstdio>
#include <string>

#include "field/loader/driver_library.h"
#include "harness/scratch_registry.h"

namespace {

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder whose stand-ins a path loads: sim/ holds all of them; the board
// paths have folders with just the libraries that they load.
std::string LibraryFolder(OpenRoute path)
{
    switch (path) {
    case OpenRoute::channel:
        return StandInDirectory();
    case OpenRoute::boardProfile:
        return ProgramDirectory() + "\\..\\bench-libs\\board";
    case OpenRoute::boardRegistry:
        return ProgramDirectory() + "\\..\\bench-libs\\board-registry";
    }
    return {};
}

} // namespace

bool PrepareBenchEnvironment()
{
    for (const std::string& needed :
         {DriverPath(), LibraryFolder(OpenRoute::channel) + "\\vcinpl.dll",
          LibraryFolder(OpenRoute::boardProfile) + "\\VCI11UN6.DLL",
          LibraryFolder(OpenRoute::boardRegistry) + "\\Xat11reg.dll"}) {
        if (!FileExists(needed)) {
            std::fprintf(stderr, "kovrane-bench: %s is missing; build the target kovrane-bench first\n",
                         needed.c_str());
            return false;
        }
    }
    UseOwnBus("kovrane-bench");
    scratch_registry::Install();
    return true;
}

void ReleaseBenchEnvironment()
{
    scratch_registry::Remove();
}

void ResetSimulation()
{
    simhub_reset();
    scratch_registry::Clear();
}

const char* BenchPathName(OpenRoute path)
{
    switch (path) {
    case OpenRoute::channel:
        return "channel";
    case OpenRoute::boardProfile:
        return "board";
    case OpenRoute::boardRegistry:
        return "board_registry";
    }
    return "?";
}

void EnterPath(OpenRoute path)
{
    ResetSimulation();
    PutInFrontOfSearchPath(LibraryFolder(path));
}

bool BenchDriver::Load()
{
    Unload();
    const std::string path = DriverPath();
    DriverLibrary loaded;
    LineBuffer error;
    if (!LoadDriverLibrary(path.c_str(), loaded, error)) {
        std::fprintf(stderr, "kovrane-bench: %s\n", error.CStr());
        return false;
    }
    module_ = loaded.module;
    api_ = loaded;
    return true;
}

void BenchDriver::Unload()
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    api_ = {};
}

bool OpenBenchLine(BenchDriver& driver, OpenRoute path)
{
    EnterPath(path);
    if (!driver.Load()) {
        return false;
    }
    if (driver.Open(kBenchRate) != 1) {
        std::fprintf(stderr, "kovrane-bench: CANOpen(%u) on the %s path failed\n", static_cast<unsigned>(kBenchRate),
                     BenchPathName(path));
        return false;
    }
    return true;
}
