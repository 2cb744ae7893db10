// A library and its dependencies judged from the files alone, as the Windows
// loader would judge them.
#include "field/loader/library_image_check.h"

#include "field/loader/file_paths.h"
#include "field/loader/library_search.h"
#include "field/loader/pe_image.h"
#include "field/loader/windows_error_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr std::size_t kMaxFileSize = 64u << 20;
constexpr std::size_t kMaxCachedSystemImages = 128;
constexpr int kMaxForwarderHops = 4;
constexpr char kKnownDllsKey[] = "System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs";

// Functions of the system's libraries that a vendor library of the XP to
// Windows 10 years may import, with the first Windows that exports them.
struct SystemFunctionSince {
    std::string_view function;
    std::string_view windows;
};
constexpr std::array<SystemFunctionSince, 44> kSystemFunctionsSince{{
    {"GetNativeSystemInfo", "Windows XP"},
    {"GetModuleHandleExA", "Windows XP"},
    {"GetModuleHandleExW", "Windows XP"},
    {"AddVectoredExceptionHandler", "Windows XP"},
    {"InitializeSListHead", "Windows XP"},
    {"IsWow64Process", "Windows XP with Service Pack 2"},
    {"GetLogicalProcessorInformation", "Windows XP with Service Pack 3"},
    {"GetTickCount64", "Windows Vista"},
    {"InitializeSRWLock", "Windows Vista"},
    {"AcquireSRWLockExclusive", "Windows Vista"},
    {"AcquireSRWLockShared", "Windows Vista"},
    {"ReleaseSRWLockExclusive", "Windows Vista"},
    {"ReleaseSRWLockShared", "Windows Vista"},
    {"InitializeConditionVariable", "Windows Vista"},
    {"SleepConditionVariableCS", "Windows Vista"},
    {"SleepConditionVariableSRW", "Windows Vista"},
    {"WakeConditionVariable", "Windows Vista"},
    {"WakeAllConditionVariable", "Windows Vista"},
    {"InitOnceExecuteOnce", "Windows Vista"},
    {"InitializeCriticalSectionEx", "Windows Vista"},
    {"CreateEventExA", "Windows Vista"},
    {"CreateEventExW", "Windows Vista"},
    {"FlsAlloc", "Windows Vista"},
    {"CancelIoEx", "Windows Vista"},
    {"GetFinalPathNameByHandleA", "Windows Vista"},
    {"GetFinalPathNameByHandleW", "Windows Vista"},
    {"QueryFullProcessImageNameA", "Windows Vista"},
    {"QueryFullProcessImageNameW", "Windows Vista"},
    {"LCMapStringEx", "Windows Vista"},
    {"CompareStringEx", "Windows Vista"},
    {"TryAcquireSRWLockExclusive", "Windows 7"},
    {"TryAcquireSRWLockShared", "Windows 7"},
    {"GetActiveProcessorCount", "Windows 7"},
    {"GetLogicalProcessorInformationEx", "Windows 7"},
    {"SetThreadGroupAffinity", "Windows 7"},
    {"GetSystemTimePreciseAsFileTime", "Windows 8"},
    {"CreateFile2", "Windows 8"},
    {"GetCurrentThreadStackLimits", "Windows 8"},
    {"WaitOnAddress", "Windows 8"},
    {"WakeByAddressSingle", "Windows 8"},
    {"WakeByAddressAll", "Windows 8"},
    {"PrefetchVirtualMemory", "Windows 8"},
    {"SetThreadDescription", "Windows 10, version 1607"},
    {"GetThreadDescription", "Windows 10, version 1607"},
}};

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool SameName(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

bool IsApiSetName(const std::string& name)
{
    const std::string lower = Lower(name);
    return lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

// Whether this system implements the API set. Windows 10 and later answer
// through IsApiSetImplemented; where it says no or is missing (older
// systems, wine's partial schema), the system's loader is asked to map the
// name as a data file, which resolves an API set to the library behind it
// and runs no code.
bool ApiSetImplemented(const std::string& name)
{
    using IsApiSetImplementedFn = BOOL(WINAPI*)(PCSTR);
    static const auto query = [] {
        const HMODULE module = GetModuleHandleA("kernelbase.dll");
        const FARPROC proc = module != nullptr ? GetProcAddress(module, "IsApiSetImplemented") : nullptr;
        return reinterpret_cast<IsApiSetImplementedFn>(reinterpret_cast<void*>(proc));
    }();
    std::string contract = name;
    if (contract.size() > 4 && SameName(contract.substr(contract.size() - 4), ".dll")) {
        contract.resize(contract.size() - 4);
    }
    if (query != nullptr && query(contract.c_str()) != FALSE) {
        return true;
    }
    const HMODULE mapped = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (mapped == nullptr) {
        return false;
    }
    FreeLibrary(mapped);
    return true;
}

std::vector<std::string> KnownDllNames()
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKnownDllsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0; i < 1024; ++i) {
        std::array<char, 256> valueName{};
        std::array<char, MAX_PATH> data{};
        DWORD nameLength = static_cast<DWORD>(valueName.size());
        DWORD dataLength = static_cast<DWORD>(data.size() - 1);
        DWORD type = 0;
        const LONG status = RegEnumValueA(key, i, valueName.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataLength);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS && type == REG_SZ && dataLength > 0) {
            const std::string text(data.data(), strnlen(data.data(), dataLength));
            if (text.find('.') != std::string::npos) {
                names.push_back(Lower(text));
            }
        }
    }
    RegCloseKey(key);
    return names;
}

// The bytes of a library file and what stands at its path.
struct LibraryBytes {
    LibraryFileKind kind = LibraryFileKind::Missing;
    std::vector<std::uint8_t> data;
};

LibraryFileKind KindAt(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LibraryFileKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? LibraryFileKind::Folder : LibraryFileKind::File;
}

LibraryBytes ReadLibraryBytes(const std::string& path)
{
    LibraryBytes bytes;
    bytes.kind = KindAt(path);
    if (bytes.kind != LibraryFileKind::File) {
        return bytes;
    }
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        bytes.kind = LibraryFileKind::Unreadable;
        return bytes;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > kMaxFileSize) {
        CloseHandle(file);
        bytes.kind = LibraryFileKind::Unreadable;
        return bytes;
    }
    bytes.data.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    const bool read = bytes.data.empty() ||
                      (ReadFile(file, bytes.data.data(), static_cast<DWORD>(bytes.data.size()), &got, nullptr) &&
                       got == bytes.data.size());
    CloseHandle(file);
    if (!read) {
        bytes.kind = LibraryFileKind::Unreadable;
        bytes.data.clear();
    } else if (bytes.data.empty()) {
        bytes.kind = LibraryFileKind::Empty;
    }
    return bytes;
}

// A library read and judged once per check; the system's libraries once per process.
struct CheckedFile {
    LibraryFileKind kind = LibraryFileKind::Missing;
    PeImage image;
};
using CheckedFilePtr = std::shared_ptr<const CheckedFile>;

CheckedFilePtr ReadChecked(const std::string& path)
{
    auto checked = std::make_shared<CheckedFile>();
    LibraryBytes bytes = ReadLibraryBytes(path);
    checked->kind = bytes.kind;
    if (bytes.kind == LibraryFileKind::File) {
        checked->image = ReadPeImage(bytes.data);
    }
    return checked;
}

std::string FileStamp(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        return {};
    }
    std::array<char, 64> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "|%lu|%lu|%lu|%lu", data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    return stamp.data();
}

CheckedFilePtr ReadSystemChecked(const std::string& path)
{
    static std::map<std::string, CheckedFilePtr> cache;
    const std::string key = Lower(path) + FileStamp(path);
    const auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    CheckedFilePtr checked = ReadChecked(path);
    if (cache.size() >= kMaxCachedSystemImages) {
        cache.clear();
    }
    cache.emplace(key, checked);
    return checked;
}

// The folders searched for a plain name, in the loader's order.
std::vector<std::pair<std::string, LibraryOrigin>> SearchFolders(const LoaderSearchContext& context)
{
    std::vector<std::pair<std::string, LibraryOrigin>> folders;
    folders.emplace_back(context.hostFolder, LibraryOrigin::HostFolder);
    if (!context.dllDirectory.empty()) {
        folders.emplace_back(context.dllDirectory, LibraryOrigin::DllDirectory);
    }
    for (const std::string& folder : context.systemFolders) {
        folders.emplace_back(folder, LibraryOrigin::SystemFolder);
    }
    if (context.dllDirectory.empty()) {
        folders.emplace_back(context.currentFolder, LibraryOrigin::CurrentFolder);
    }
    for (const std::string& folder : context.pathFolders) {
        folders.emplace_back(folder, LibraryOrigin::PathFolder);
    }
    return folders;
}

bool Searched(const std::string& folder, const LoaderSearchContext& context)
{
    const std::string full = Lower(FullPath(folder));
    for (const auto& [searched, origin] : SearchFolders(context)) {
        if (!searched.empty() && Lower(FullPath(searched)) == full) {
            return true;
        }
    }
    return false;
}

struct Resolution {
    std::string path;
    LibraryOrigin origin = LibraryOrigin::NotFound;
    LibraryFileKind kind = LibraryFileKind::Missing;
};

// Where LoadLibraryA finds the library of that name, in the context's order.
Resolution Resolve(const std::string& requested, const LoaderSearchContext& context)
{
    Resolution resolution;
    const std::string name = LibraryFileName(requested);
    if (name.find_first_of("\\/") != std::string::npos) {
        resolution.path = FullPath(name);
        resolution.kind = KindAt(resolution.path);
        resolution.origin = resolution.kind == LibraryFileKind::Missing ? LibraryOrigin::NotFound : LibraryOrigin::GivenPath;
        return resolution;
    }
    const std::string lower = Lower(name);
    if (std::find(context.knownDlls.begin(), context.knownDlls.end(), lower) != context.knownDlls.end() &&
        !context.systemFolders.empty()) {
        resolution.path = JoinPath(context.systemFolders.front(), name);
        resolution.kind = KindAt(resolution.path);
        resolution.origin = LibraryOrigin::KnownDll;
        return resolution;
    }
    if (context.apiSets && IsApiSetName(name)) {
        for (const std::string& folder : context.systemFolders) {
            const std::string candidate = JoinPath(folder, name);
            if (KindAt(candidate) == LibraryFileKind::File) {
                return {candidate, LibraryOrigin::ApiSet, LibraryFileKind::File};
            }
        }
        if (ApiSetImplemented(name)) {
            return {std::string(), LibraryOrigin::ApiSet, LibraryFileKind::File};
        }
        return resolution;
    }
    for (const auto& [folder, origin] : SearchFolders(context)) {
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = JoinPath(folder, name);
        const LibraryFileKind kind = KindAt(candidate);
        if (kind != LibraryFileKind::Missing) {
            return {FullPath(candidate), origin, kind};
        }
    }
    return resolution;
}

bool IsSystemOrigin(LibraryOrigin origin)
{
    return origin == LibraryOrigin::SystemFolder || origin == LibraryOrigin::KnownDll || origin == LibraryOrigin::ApiSet;
}

std::string JoinFlaws(const std::vector<std::string>& flaws)
{
    std::string text;
    for (const std::string& flaw : flaws) {
        text += (text.empty() ? "" : "; ") + flaw;
    }
    return text;
}

std::string ChainText(const std::vector<std::string>& chain)
{
    std::string text = chain.empty() ? std::string() : chain.front();
    for (std::size_t i = 1; i < chain.size(); ++i) {
        text += i == 1 ? " needs " : ", which needs ";
        text += chain[i];
    }
    return text;
}

// The Windows error the loader gives for an image fault.
DWORD ErrorOfDamage(PeDamage damage)
{
    switch (damage) {
    case PeDamage::Tables:
    case PeDamage::StartUp:
        return ERROR_NOACCESS;
    case PeDamage::Signature:
        return kErrorInvalidImageHash;
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

// Whether the export table was read: it is for every fault after the layout.
bool ExportsRead(const PeImage& image)
{
    return image.exportDamage.empty() && image.damage != PeDamage::NotPe && image.damage != PeDamage::WrongMachine &&
           image.damage != PeDamage::Layout;
}

class TreeCheck {
public:
    TreeCheck(const LoaderSearchContext& context, LibraryImageReport& report) : context_(context), report_(report) {}

    void Run(std::span<const char* const> requiredEntries);

private:
    struct Node {
        std::string path;
        std::vector<std::string> chain;
        CheckedFilePtr file;
        int depth = 0;
    };

    void Add(ImageProblem problem, const std::string& file, const std::vector<std::string>& chain, const std::string& what,
             DWORD error, const std::string& fix)
    {
        ImageIssue issue;
        issue.problem = problem;
        issue.file = file;
        issue.chain = chain;
        issue.what = what;
        issue.windowsError = error;
        issue.loadFails = error != 0;
        issue.fix = fix;
        report_.issues.push_back(std::move(issue));
    }
    // "<chain>, which <condition>: loading <root> fails with Windows error N"
    std::string Sentence(const std::vector<std::string>& chain, const std::string& condition, DWORD error) const
    {
        std::string text = chain.size() == 1 ? chain.front() + " " + condition : ChainText(chain) + ", which " + condition;
        if (error != 0) {
            text += ": loading " + (chain.size() == 1 ? std::string("it") : chain.front()) + " fails with Windows error " +
                    WindowsErrorText(error);
        }
        return text;
    }
    // Whether the library at the end of chain can be used at all; names what
    // is wrong when not. Of the system's own libraries only what stands at
    // the path and its machine are judged: their build is the system's.
    bool JudgeFile(const std::string& path, const CheckedFile& file, const std::vector<std::string>& chain,
                   bool system = false);
    void CheckImports(const Node& node);
    CheckedFilePtr Load(const std::string& path, LibraryOrigin origin)
    {
        if (IsSystemOrigin(origin)) {
            return ReadSystemChecked(path);
        }
        const std::string key = Lower(path);
        const auto found = files_.find(key);
        if (found != files_.end()) {
            return found->second;
        }
        CheckedFilePtr checked = ReadChecked(path);
        files_.emplace(key, checked);
        return checked;
    }
    // Whether the export, followed through its forwarders, ends in a
    // function; when not, and a forwarder is why, what it leads to.
    struct BrokenForwarder {
        std::string forwarder; // "LIB.Function" of the last forwarder followed; empty: no forwarder is why
        std::string library;   // LIB.dll
        std::string function;  // Function or #ordinal
        std::string path;      // where LIB.dll was found; empty when it is not
        bool tooDeep = false;
    };
    bool Resolves(const ExportLookup& lookup, int hops, BrokenForwarder& broken);
    // "forwards X to LIB.Function, and LIB.dll ..."
    static std::string ForwarderText(const std::string& what, const BrokenForwarder& broken);
    std::string ForwarderFix(const std::string& owner, const BrokenForwarder& broken) const;

    // The first copy of the library after the one found whose exports give
    // every function imported from it; empty when none does.
    std::string LaterCopyWithAll(const PeImportedLibrary& library, const std::string& found)
    {
        bool after = false;
        for (const std::string& copy : LibraryCopies(library.name, context_)) {
            if (!after) {
                after = SameName(copy, found);
                continue;
            }
            const CheckedFilePtr file = Load(copy, LibraryOrigin::PathFolder);
            if (file->kind != LibraryFileKind::File || file->image.damage != PeDamage::None) {
                continue;
            }
            const bool all = std::all_of(library.functions.begin(), library.functions.end(), [&](const PeImportedFunction& f) {
                BrokenForwarder ignored;
                return Resolves(f.byOrdinal ? FindExportByOrdinal(file->image, f.ordinal)
                                            : FindExportByName(file->image, f.name, f.hint),
                                0, ignored);
            });
            if (all) {
                return copy;
            }
        }
        return {};
    }

    const LoaderSearchContext& context_;
    LibraryImageReport& report_;
    std::map<std::string, CheckedFilePtr> files_;
    std::map<std::string, bool> followed_; // by lower-case path
    std::vector<Node> queue_;
    bool boundReported_ = false;
};

bool TreeCheck::JudgeFile(const std::string& path, const CheckedFile& file, const std::vector<std::string>& chain,
                          bool system)
{
    const std::string& name = chain.back();
    const bool root = chain.size() == 1;
    switch (file.kind) {
    case LibraryFileKind::Missing:
        Add(ImageProblem::NotFound, path, chain, Sentence(chain, root ? "is not there" : "is not found", ERROR_MOD_NOT_FOUND),
            ERROR_MOD_NOT_FOUND, "install " + name + " where the loader looks for it");
        return false;
    case LibraryFileKind::Folder:
        Add(ImageProblem::Folder, path, chain,
            Sentence(chain, std::string(root ? "is" : "is found as") + " a folder (" + path + "), not a library",
                     ERROR_ACCESS_DENIED),
            ERROR_ACCESS_DENIED, "remove or rename the folder " + path + ": the loader takes it for the library");
        return false;
    case LibraryFileKind::Empty:
        Add(ImageProblem::EmptyFile, path, chain,
            Sentence(chain, "is an empty file (" + path + ", 0 bytes)", ERROR_FILE_INVALID), ERROR_FILE_INVALID,
            "reinstall " + name + ": the file at " + path + " is empty");
        return false;
    case LibraryFileKind::Unreadable:
        Add(ImageProblem::Unreadable, path, chain,
            Sentence(chain, "cannot be read (" + path + ")", ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED,
            "give the account that runs the host read access to " + path);
        return false;
    case LibraryFileKind::File:
        break;
    }
    const PeImage& image = file.image;
    switch (image.damage) {
    case PeDamage::None:
        break;
    case PeDamage::Signature:
    case PeDamage::Layout:
    case PeDamage::Imports:
    case PeDamage::Tables:
    case PeDamage::StartUp:
        if (system) {
            break;
        }
        Add(image.damage == PeDamage::Imports ? ImageProblem::BadImportTable
                                               : image.damage == PeDamage::Layout ? ImageProblem::BadLayout
                                                                                  : ImageProblem::BadTable,
            path, chain, Sentence(chain, "is damaged (" + path + "): " + image.what, ErrorOfDamage(image.damage)),
            ErrorOfDamage(image.damage), "reinstall " + name + ": the file at " + path + " is damaged");
        return false;
    case PeDamage::NotPe:
        if (image.sixteenBit) {
            Add(ImageProblem::SixteenBit, path, chain,
                Sentence(chain, "is a 16-bit library (" + path + "), which a 32-bit program cannot load",
                         ERROR_BAD_EXE_FORMAT),
                ERROR_BAD_EXE_FORMAT,
                "install the 32-bit (x86) " + name + " in place of the 16-bit one at " + path +
                    ": the driver is a 32-bit library and loads only 32-bit libraries");
            return false;
        }
        Add(ImageProblem::NotPe, path, chain, Sentence(chain, "is not a library: " + image.what, ERROR_BAD_EXE_FORMAT),
            ERROR_BAD_EXE_FORMAT, "reinstall " + name + ": the file at " + path + " is not a Windows library");
        return false;
    case PeDamage::WrongMachine:
        Add(ImageProblem::WrongMachine, path, chain,
            Sentence(chain, "is built for " + ImageMachineName(image.machine, image.pe32Plus) + " (" + path + ")",
                     ERROR_BAD_EXE_FORMAT),
            ERROR_BAD_EXE_FORMAT,
            "install the 32-bit (x86) " + name + ": the driver is a 32-bit library and loads only 32-bit libraries");
        return false;
    }
    if (!image.isDll) {
        Add(ImageProblem::NotDll, path, chain,
            (root ? name : ChainText(chain) + ", which") + " is a program (EXE), not a library (" + path +
                "): LoadLibrary maps it, but runs none of its start-up code, so it cannot serve as " + name,
            0, "install the vendor's " + name + " in place of the program at " + path);
        return true;
    }
    if (!system && !image.flaws.empty()) {
        Add(ImageProblem::Damaged, path, chain,
            (root ? name : ChainText(chain) + ", which") + " is damaged (" + path + "): " + JoinFlaws(image.flaws) +
                "; the loader maps it, but what it runs is not what was built",
            0, "reinstall " + name + ": the file at " + path + " is damaged");
    }
    return true;
}

bool TreeCheck::Resolves(const ExportLookup& lookup, int hops, BrokenForwarder& broken)
{
    if (lookup.found == ExportFound::Function) {
        return true;
    }
    if (lookup.found == ExportFound::Missing) {
        return false;
    }
    if (hops >= kMaxForwarderHops) {
        broken.tooDeep = true;
        return false;
    }
    const std::size_t dot = lookup.forwarder.rfind('.');
    const std::string library = lookup.forwarder.substr(0, dot);
    const std::string function = lookup.forwarder.substr(dot + 1);
    broken = {lookup.forwarder, LibraryFileName(library), function, {}, false};
    const Resolution target = Resolve(library, context_);
    if (target.origin == LibraryOrigin::ApiSet && target.path.empty()) {
        return true; // an API set: the system resolves it
    }
    if (target.kind != LibraryFileKind::File) {
        return false;
    }
    broken.path = target.path;
    const CheckedFilePtr file = Load(target.path, target.origin);
    if (!ExportsRead(file->image)) {
        return false;
    }
    const ExportLookup next = !function.empty() && function[0] == '#'
                                  ? FindExportByOrdinal(file->image, static_cast<std::uint32_t>(std::strtoul(function.c_str() + 1, nullptr, 10)))
                                  : FindExportByName(file->image, function);
    return Resolves(next, hops + 1, broken);
}

std::string TreeCheck::ForwarderText(const std::string& what, const BrokenForwarder& broken)
{
    if (broken.tooDeep) {
        return "forwards " + what + " through more than " + std::to_string(kMaxForwarderHops) +
               " forwarders, the last to " + broken.forwarder;
    }
    const std::string function = !broken.function.empty() && broken.function[0] == '#' ? "ordinal " + broken.function
                                                                                         : broken.function;
    return "forwards " + what + " to " + broken.forwarder + ", and " + broken.library +
           (broken.path.empty() ? " is not found" : " (" + broken.path + ") does not export " + function);
}

std::string TreeCheck::ForwarderFix(const std::string& owner, const BrokenForwarder& broken) const
{
    if (broken.path.empty() && !broken.tooDeep) {
        return "install " + broken.library + " (it comes with the software that provides " + owner +
               ") in the host's folder " + context_.hostFolder + ", the system folder or a folder of PATH, "
               "or reinstall the vendor's " + owner;
    }
    return "install the " + broken.library + " that " + owner + " was built for in place of " +
           (broken.path.empty() ? broken.library : broken.path) + ", or reinstall the vendor's " + owner;
}

void TreeCheck::CheckImports(const Node& node)
{
    for (const PeImportedLibrary& library : node.file->image.imports) {
        std::vector<std::string> chain = node.chain;
        chain.push_back(library.name);
        const Resolution resolution = Resolve(library.name, context_);
        const std::string shown = resolution.path.empty() ? library.name : resolution.path;
        if (resolution.origin == LibraryOrigin::NotFound) {
            // Beside the library that needs it, where the loader does not look
            // unless that folder is on the search order anyway.
            const std::string folder = FolderOf(node.path);
            const std::string beside = JoinPath(folder, LibraryFileName(library.name));
            if (!folder.empty() && KindAt(beside) == LibraryFileKind::File && !Searched(folder, context_)) {
                Add(ImageProblem::BesideLibrary, beside, chain,
                    Sentence(chain,
                             "is not found: it lies beside " + node.chain.back() + " in " + folder +
                                 ", where the loader does not look for the libraries that a library needs (it looks "
                                 "in the host's folder, the system folders and the folders of PATH)",
                             ERROR_MOD_NOT_FOUND),
                    ERROR_MOD_NOT_FOUND,
                    "copy " + beside + " to the host's folder " + context_.hostFolder + ", or add " + folder +
                        " to PATH");
                continue;
            }
            Add(ImageProblem::NotFound, library.name, chain, Sentence(chain, "is not found", ERROR_MOD_NOT_FOUND),
                ERROR_MOD_NOT_FOUND,
                "install " + library.name + " (it comes with the software that provides " + node.chain.back() +
                    ") in the host's folder " + context_.hostFolder + ", the system folder or a folder of PATH");
            continue;
        }
        const std::string key = Lower(resolution.path.empty() ? library.name : resolution.path);
        const bool seen = followed_.count(key) != 0;
        if (!seen) {
            report_.dependencies.push_back({library.name, resolution.path, resolution.origin, chain});
        }
        if (resolution.origin == LibraryOrigin::ApiSet && resolution.path.empty()) {
            continue; // provided by the system; its functions live in the libraries behind it
        }
        const CheckedFilePtr file = Load(resolution.path, resolution.origin);
        if (seen && followed_[key] == false) {
            continue; // already named as unusable
        }
        if (!seen && !JudgeFile(resolution.path, *file, chain, IsSystemOrigin(resolution.origin))) {
            followed_[key] = false;
            continue;
        }
        if (file->image.damage == PeDamage::Layout) {
            followed_[key] = true;
            continue; // a system library of a layout this check does not know: the system loads it
        }
        if (!file->image.exportDamage.empty() && !library.functions.empty()) {
            Add(ImageProblem::BadExportTable, resolution.path, chain,
                Sentence(chain, "has a damaged export table (" + resolution.path + "): " + file->image.exportDamage,
                         ERROR_PROC_NOT_FOUND),
                ERROR_PROC_NOT_FOUND, "reinstall " + library.name + ": the file at " + resolution.path + " is damaged");
            followed_[key] = false;
            continue;
        }
        const bool system = IsSystemOrigin(resolution.origin);
        std::string laterCopy; // a copy later in the search that exports everything imported; searched once
        bool laterSearched = false;
        for (const PeImportedFunction& function : library.functions) {
            const ExportLookup lookup = function.byOrdinal ? FindExportByOrdinal(file->image, function.ordinal)
                                                           : FindExportByName(file->image, function.name, function.hint);
            BrokenForwarder broken;
            if (Resolves(lookup, 0, broken)) {
                continue;
            }
            std::array<char, 16> ordinal{};
            std::snprintf(ordinal.data(), ordinal.size(), "#%u", function.ordinal);
            const std::string what = function.byOrdinal ? std::string("ordinal ") + ordinal.data() : function.name;
            const std::string& user = node.chain.back();
            if (!broken.forwarder.empty()) {
                Add(ImageProblem::BadForwarder, resolution.path, chain,
                    Sentence(chain, ForwarderText(what, broken) + " (" + shown + ")", ERROR_PROC_NOT_FOUND),
                    ERROR_PROC_NOT_FOUND, ForwarderFix(library.name, broken));
                continue;
            }
            const DWORD error = function.byOrdinal ? ERROR_INVALID_ORDINAL : ERROR_PROC_NOT_FOUND;
            if (system) {
                const std::string_view since = function.byOrdinal ? std::string_view() : FirstWindowsWith(function.name);
                const std::string windows = since.empty() ? std::string("a later Windows") : std::string(since);
                Add(ImageProblem::SystemFunction, resolution.path, chain,
                    Sentence(chain,
                             "does not export " + what + " on this Windows (" + ThisWindowsVersion() + "): " + what +
                                 " is a function of " + windows + (since.empty() ? "" : " and later") + " (" + shown +
                                 ")",
                             error),
                    error,
                    "install the vendor's build of " + user + " for this Windows (" + ThisWindowsVersion() +
                        "), or run the host on " + windows + (since.empty() ? "" : " or later"));
                continue;
            }
            if (!laterSearched) {
                laterSearched = true;
                laterCopy = LaterCopyWithAll(library, resolution.path);
            }
            if (!laterCopy.empty()) {
                Add(ImageProblem::StaleCopy, resolution.path, chain,
                    Sentence(chain,
                             "does not export " + what + " (" + shown + ", found first); the copy at " + laterCopy +
                                 ", later in the search, does: " + shown + " is a stale copy",
                             error),
                    error, "remove the stale copy " + shown + ": the loader then finds " + laterCopy);
                continue;
            }
            Add(function.byOrdinal ? ImageProblem::MissingOrdinal : ImageProblem::MissingFunction, resolution.path,
                chain, Sentence(chain, "does not export " + what + " (" + shown + ")", error), error,
                "install the " + library.name + " that " + user + " was built for in place of " + shown +
                    ": the one found is of another version");
        }
        if (seen || IsSystemOrigin(resolution.origin)) {
            followed_[key] = true;
            continue; // the system's own libraries are taken as loadable
        }
        followed_[key] = true;
        if (node.depth + 1 >= kMaxDependencyDepth || report_.dependencies.size() >= kMaxDependencyCount) {
            if (!boundReported_) {
                boundReported_ = true;
                Add(ImageProblem::TooDeep, resolution.path, chain,
                    ChainText(chain) + ": the tree of dependencies is deeper or wider than the check follows", 0,
                    "load it with --load to see whether the rest of the tree loads");
            }
            continue;
        }
        queue_.push_back({resolution.path, chain, file, node.depth + 1});
    }
}

void TreeCheck::Run(std::span<const char* const> requiredEntries)
{
    const std::string& path = report_.path;
    const std::vector<std::string> rootChain{FileNameOf(path)};
    CheckedFilePtr root = ReadChecked(path);
    report_.kind = root->kind;
    report_.machine = root->image.machine;
    report_.pe32Plus = root->image.pe32Plus;
    const auto allMissing = [&] {
        for (const char* entry : requiredEntries) {
            report_.missingEntries.emplace_back(entry);
        }
    };
    if (!JudgeFile(path, *root, rootChain)) {
        allMissing();
        return;
    }
    followed_[Lower(path)] = true;
    const PeImage& image = root->image;
    if (!image.exportDamage.empty()) {
        if (!requiredEntries.empty()) {
            Add(ImageProblem::BadExportTable, path, rootChain,
                rootChain.front() + " has a damaged export table: " + image.exportDamage +
                    "; looking up its entry points fails or faults",
                ERROR_PROC_NOT_FOUND, "reinstall " + rootChain.front() + ": the file at " + path + " is damaged");
            report_.issues.back().loadFails = false; // LoadLibrary maps it; GetProcAddress cannot search it
        }
        allMissing();
    } else {
        for (const char* entry : requiredEntries) {
            BrokenForwarder broken;
            if (Resolves(FindExportByName(image, entry), 0, broken)) {
                continue;
            }
            report_.missingEntries.emplace_back(entry);
            if (!broken.forwarder.empty()) {
                // LoadLibrary maps it; GetProcAddress finds the forwarder and fails.
                const DWORD error = broken.path.empty() && !broken.tooDeep ? ERROR_MOD_NOT_FOUND : ERROR_PROC_NOT_FOUND;
                Add(ImageProblem::BadForwarder, path, rootChain,
                    rootChain.front() + " " + ForwarderText(entry, broken) + ": looking up " + entry +
                        " fails with Windows error " + WindowsErrorText(error),
                    error, ForwarderFix(rootChain.front(), broken));
                report_.issues.back().loadFails = false;
            }
        }
    }
    queue_.push_back({path, rootChain, root, 0});
    for (std::size_t next = 0; next < queue_.size(); ++next) {
        const Node node = queue_[next];
        CheckImports(node);
    }
    report_.loads = std::none_of(report_.issues.begin(), report_.issues.end(),
                                 [](const ImageIssue& issue) { return issue.loadFails; });
}

} // namespace

LoaderSearchContext SystemSearchContext(const std::string& hostFolder, const std::string& dllDirectory)
{
    LoaderSearchContext context;
    context.hostFolder = hostFolder.empty() ? ProgramFolder() : FullPath(hostFolder);
    context.dllDirectory = dllDirectory.empty() ? std::string() : FullPath(dllDirectory);
    const std::string system = SystemFolder();
    const std::string windows = WindowsFolder();
    if (!system.empty()) {
        context.systemFolders.push_back(system);
    }
    if (!windows.empty()) {
        context.systemFolders.push_back(JoinPath(windows, "system"));
        context.systemFolders.push_back(windows);
    }
    context.currentFolder = CurrentFolder();
    context.pathFolders = PathFolders();
    context.knownDlls = KnownDllNames();
    return context;
}

std::vector<std::string> LibraryCopies(const std::string& name, const LoaderSearchContext& context)
{
    std::vector<std::string> copies;
    const std::string file = LibraryFileName(name);
    if (file.find_first_of("\\/") != std::string::npos) {
        if (KindAt(file) == LibraryFileKind::File) {
            copies.push_back(FullPath(file));
        }
        return copies;
    }
    for (const auto& [folder, origin] : SearchFolders(context)) {
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = FullPath(JoinPath(folder, file));
        const bool seen = std::any_of(copies.begin(), copies.end(), [&](const std::string& c) { return SameName(c, candidate); });
        if (!seen && KindAt(candidate) == LibraryFileKind::File) {
            copies.push_back(candidate);
        }
    }
    return copies;
}

std::string_view FirstWindowsWith(std::string_view function)
{
    for (const SystemFunctionSince& entry : kSystemFunctionsSince) {
        if (entry.function == function) {
            return entry.windows;
        }
    }
    return {};
}

std::string ThisWindowsVersion()
{
    // RtlGetVersion tells the truth where GetVersionEx gives a program
    // without a manifest the version of Windows 8.
    struct VersionInfo {
        ULONG size;
        ULONG major;
        ULONG minor;
        ULONG build;
        ULONG platform;
        WCHAR servicePack[128];
    };
    using RtlGetVersionFn = LONG(WINAPI*)(VersionInfo*);
    VersionInfo info{};
    info.size = sizeof info;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    const auto query = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(proc));
    if (query == nullptr || query(&info) != 0) {
        return "version unknown";
    }
    return std::to_string(info.major) + "." + std::to_string(info.minor) + ", build " + std::to_string(info.build);
}

ResolvedLibrary ResolveLibrary(const std::string& name, const LoaderSearchContext& context)
{
    const Resolution resolution = Resolve(name, context);
    return {name, resolution.path, resolution.origin, {}};
}

LibraryImageReport CheckLibraryImage(const std::string& path, const LoaderSearchContext& context,
                                     std::span<const char* const> requiredEntries)
{
    LibraryImageReport report;
    report.path = path;
    TreeCheck(context, report).Run(requiredEntries);
    return report;
}
