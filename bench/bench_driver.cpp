#include "bench_driver.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "tests/support/scratch_registry.h"

namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name)
{
    // bit_cast turns the untyped address into the typed pointer and would not compile if their
    // sizes differed. A missing export comes out as null, which Load tests.
    return std::bit_cast<Fn>(GetProcAddress(module, name));
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// PATH as it stood in PrepareBenchEnvironment. EnterPath builds on it afresh, so entering the
// board path after the channel path leaves no sim folder in front.
std::string originalPath;

// The folder whose stand-ins a path loads: sim/ holds all of them; the board
// paths have folders with just the libraries that they load.
std::string LibraryFolder(BenchPath path)
{
    switch (path) {
    case BenchPath::channel:
        return ProgramDirectory() + "\\..\\sim";
    case BenchPath::board:
        return ProgramDirectory() + "\\..\\bench-libs\\board";
    case BenchPath::boardRegistry:
        return ProgramDirectory() + "\\..\\bench-libs\\board-registry";
    }
    return {};
}

} // namespace

std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A truncated name fills the buffer and returns MAX_PATH, so that length counts as a failure
    // like 0. The empty result makes ProgramDirectory fall back to ".".
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

std::string ProgramDirectory()
{
    const std::string path = ProgramPath();
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool PrepareBenchEnvironment()
{
    for (const std::string& needed :
         {ProgramDirectory() + "\\KOVRANE.dll", LibraryFolder(BenchPath::channel) + "\\vcinpl.dll",
          LibraryFolder(BenchPath::board) + "\\VCI11UN6.DLL", LibraryFolder(BenchPath::boardRegistry) + "\\Xat11reg.dll"}) {
        if (!FileExists(needed)) {
            std::fprintf(stderr, "kovrane-bench: %s is missing; build the target kovrane-bench first\n",
                         needed.c_str());
            return false;
        }
    }
    static char path[32768];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    originalPath = path;
    // A null value removes the variable, so a setting inherited from the shell does not carry
    // over.
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    const std::string bus = "kovrane-bench-" + std::to_string(GetCurrentProcessId());
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", bus.c_str());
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

const char* BenchPathName(BenchPath path)
{
    switch (path) {
    case BenchPath::channel:
        return "channel";
    case BenchPath::board:
        return "board";
    case BenchPath::boardRegistry:
        return "board_registry";
    }
    return "?";
}

void EnterPath(BenchPath path)
{
    ResetSimulation();
    SetEnvironmentVariableA("PATH", (LibraryFolder(path) + ";" + originalPath).c_str());
}

bool BenchDriver::Load()
{
    // Drops the previous module first; otherwise LoadLibraryA would just raise the reference count
    // of the loaded DLL, and its static state would carry over.
    Unload();
    const std::string path = ProgramDirectory() + "\\KOVRANE.dll";
    module_ = LoadLibraryA(path.c_str());
    if (module_ == nullptr) {
        std::fprintf(stderr, "kovrane-bench: cannot load %s\n", path.c_str());
        return false;
    }
    close_ = Export<decltype(close_)>(module_, "CANClose");
    open_ = Export<decltype(open_)>(module_, "CANOpen");
    receive_ = Export<decltype(receive_)>(module_, "CANReceive");
    send_ = Export<decltype(send_)>(module_, "CANSend");
    if (close_ == nullptr || open_ == nullptr || receive_ == nullptr || send_ == nullptr) {
        std::fprintf(stderr, "kovrane-bench: %s lacks an export\n", path.c_str());
        Unload();
        return false;
    }
    return true;
}

void BenchDriver::Unload()
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    close_ = nullptr;
    open_ = nullptr;
    receive_ = nullptr;
    send_ = nullptr;
}

bool OpenBenchLine(BenchDriver& driver, BenchPath path)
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

bool LastCallSince(const char* entry, std::uint32_t from, SimCall& out)
{
    bool found = false;
    // The scan runs forward and overwrites out at a match, so the latest record wins; without a
    // match out stays as it was.
    for (std::uint32_t i = from; i < simhub_call_count(); ++i) {
        SimCall call{};
        if (simhub_call_get(i, &call) && std::strcmp(call.entry, entry) == 0) {
            out = call;
            found = true;
        }
    }
    return found;
}
