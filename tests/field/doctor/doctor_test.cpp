// The doctor against real set-ups: folders holding the stand-ins (whole,
// lacking one entry point, cut short, 64-bit, not a library at all) and a
// scratch registry of this process. Each case runs the doctor, then the
// driver itself in the same set-up, and checks that the doctor said what the
// driver then did.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "field/doctor/doctor.h"
#include "field/doctor/doctor_checks.h"
#include "field/doctor/doctor_command.h"
#include "field/doctor/doctor_render.h"
#include "field/doctor/open_diagnosis.h"
#include "field/loader/driver_library.h"
#include "field/loader/file_paths.h"
#include "field/loader/library_search.h"
#include "harness/child_process.h"
#include "harness/scratch_registry.h"
#include "tests/field/doctor/doctor_set_up.h"
#include "tests/field/loader/pe_edit.h"
#include "tests/support/param_names.h"

namespace {

// Rows print as their labels (found by argument-dependent lookup from here).
using ::PrintTo;
using namespace doctor_set_up;

// A minimal PE image of one empty section: enough headers for any reader.
std::vector<char> MinimalImage(std::uint16_t machine, bool pe32Plus)
{
    std::vector<char> image(0x400, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        image[at] = static_cast<char>(v);
        image[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    image[0] = 'M';
    image[1] = 'Z';
    put32(0x3C, 0x40);
    put32(0x40, 0x00004550);
    put16(0x44, machine);
    put16(0x46, 1);                            // one section
    const std::uint16_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
    put16(0x54, optionalSize);
    put16(0x56, 0x2102);                       // a DLL, executable
    const std::size_t optional = 0x58;
    put16(optional, pe32Plus ? 0x20B : 0x10B);
    if (pe32Plus) {
        put32(optional + 24, 0x10000000); // ImageBase, 64 bits
    } else {
        put32(optional + 28, 0x10000000); // ImageBase
    }
    put32(optional + 32, 0x1000);         // SectionAlignment
    put32(optional + 36, 0x200);          // FileAlignment
    put16(optional + 40, 4);              // MajorOperatingSystemVersion
    put16(optional + 48, 4);              // MajorSubsystemVersion
    put32(optional + 56, 0x2000);         // SizeOfImage
    put32(optional + 60, 0x200);          // SizeOfHeaders
    put16(optional + 68, 2);              // Subsystem: GUI
    put32(optional + (pe32Plus ? 108 : 92), 16); // data directories, all empty
    const std::size_t section = optional + optionalSize;
    std::copy_n(".text", 5, image.begin() + static_cast<std::ptrdiff_t>(section));
    put32(section + 8, 0x200);
    put32(section + 12, 0x1000);
    put32(section + 16, 0x200);
    put32(section + 20, 0x200);
    return image;
}

void WriteFile(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// What a folder of libraries holds, as the case builds it.
enum class Lib {
    None, StandIn, NoEntry, Truncated, Image64, Image32Plain, NotPe, Folder,
    // The stand-in with a dependency broken: missing, missing in a dependency of it, 64-bit, or a
    // function it imports missing.
    DependencyMissing, DependencyOfDependencyMissing, Dependency64Bit, ImportedFunctionMissing,
    StartUpRefuses, // a library whose start-up code refuses to load
    // The channel stand-in with canChannelOpen forwarded to a library that is not there, or to a
    // function that its library lacks.
    ForwardedToAbsentLibrary, ForwardedToMissingFunction,
    Program,          // a program (EXE) where the library should be
    SixteenBit,       // a library of 16-bit Windows (an NE image)
    SystemFunction,   // the stand-in importing a function that no system library exports
    DependencyBeside, // the board stand-in in the case's "board" folder, its dependency beside it
};

struct LibrarySetup {
    Lib kind = Lib::None;
    const char* variant = ""; // for NoEntry: the variant folder under sim/variants
};

// One registry value that a case stores.
struct Value {
    bool machine = true;          // HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER
    const char* key = "driver";   // "driver", "settings" or "profile" (profile 3)
    const char* name = "";
    DWORD type = REG_SZ;
    std::string text;             // REG_SZ and REG_EXPAND_SZ: the text ("{case}" stands for the case's folder)
    std::uint32_t number = 0;     // REG_DWORD
};

// How a case follows the printed fix before it runs the doctor and the driver again.
enum class Follow {
    Nothing,       // no fix to prove (nothing wrong, or a fix outside the registry and the folder)
    RegistryFix,   // store every registry value that a finding's fix gives
    ChannelStandIn,    // put the 32-bit vcinpl.dll in place of what is there
    BoardStandIn,      // put the 32-bit board library in place of what is there
    HwRegistryStandIn, // put the complete Xat11reg.dll in place of what is there
    RemoveFolder,      // remove the folder that stands where vcinpl.dll should be
    GrantAccess,       // give the account read access to the key that denied it
    RemoveNamedFile,   // delete the file that the first finding's fix names after "remove the stale copy"
    CopyNamedFile,     // copy the file that the first finding's fix names after "copy" to the folder after "to the host's folder"
};

struct DoctorCase {
    const char* label;
    LibrarySetup channel;
    LibrarySetup hwRegistry;
    LibrarySetup board;
    std::vector<Value> values;
    std::uint32_t rate;
    PredictedPath path;
    Severity worst;         // the worst severity found (note: nothing to mend)
    const char* finding;    // a text that a finding's line holds ("" for none expected)
    int driverOpens;        // what the driver's CANOpen returns in the same set-up; -1: not run
    const char* driverUses; // "vcinpl.dll", the board library's file name, or "" for none
    Follow follow = Follow::Nothing;
    const char* boardFile = nullptr; // the board library's file name in the folder (default: VCIDLL's or the default)
    const char* deniedKey = nullptr; // the driver's view denies read access to this key
    bool load = false;               // the doctor loads each library in a child process (--load)
    bool hostDir = false;            // the doctor is told the host's folder (the case's), from another folder
    bool open = false;               // the doctor opens the line once (--open) and compares
    const char* first = nullptr;     // a text that the first finding holds (subject, found and fix)
    int errors = -1;                 // the number of errors, when the case counts them
    LibrarySetup hostBoard{};        // a board library in the host's own folder (the case's "host" folder,
                                     // given with --host-dir)
};

// The scratch key that stands for the 64-bit view in these tests.
LONG OpenFake64(HKEY, const char* path, HKEY& key)
{
    key = nullptr;
    const std::string fake = std::string("View64\\") + path;
    const LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, fake.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS) {
        key = nullptr;
    }
    return result;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string FindingLines(const DoctorReport& report)
{
    std::string lines;
    for (const Finding& f : report.findings) {
        lines += std::string(SeverityName(f.severity)) + ": " + f.subject + ": " + f.found + "; fix: " + f.fix + "\n";
    }
    return lines;
}

Severity Worst(const DoctorReport& report)
{
    return report.Count(Severity::error) > 0 ? Severity::error
           : report.Count(Severity::warning) > 0 ? Severity::warning
                                                 : Severity::note;
}

// Removes what earlier runs' cases could not: files that stayed mapped until
// their process ended. Only folders left for ten minutes, never a running case's.
void RemoveStaleCaseFolders()
{
    WIN32_FIND_DATAA folder{};
    const HANDLE folders = FindFirstFileA((ProgramDirectory() + "\\doctor-case-*").c_str(), &folder);
    if (folders == INVALID_HANDLE_VALUE) {
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::uint64_t kTenMinutes = 10ull * 60 * 10'000'000;
    do {
        if ((folder.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            ticks(now) - ticks(folder.ftLastWriteTime) < kTenMinutes) {
            continue;
        }
        const std::string path = ProgramDirectory() + "\\" + folder.cFileName;
        WIN32_FIND_DATAA file{};
        const HANDLE files = FindFirstFileA((path + "\\*").c_str(), &file);
        if (files != INVALID_HANDLE_VALUE) {
            do {
                const std::string inner = path + "\\" + file.cFileName;
                if (!DeleteFileA(inner.c_str())) {
                    RemoveDirectoryA(inner.c_str());
                }
            } while (FindNextFileA(files, &file));
            FindClose(files);
        }
        RemoveDirectoryA(path.c_str());
    } while (FindNextFileA(folders, &folder));
    FindClose(folders);
}

// The text of fix between from and to (to the end when to is not there).
std::string NamedIn(const std::string& fix, const std::string& from, const std::string& to)
{
    const std::size_t start = fix.find(from);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t begin = start + from.size();
    const std::size_t end = fix.find(to, begin);
    return fix.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// What is wrong with a fix as a sentence, or "": it starts with a verb in
// lower case (it follows "fix: "), ends on a word, a value or a path, has no
// empty place ("  ", " ,"), names a real file or value (a file name, a path
// or a registry value in double quotes, or the .reg text under it names the
// value), every full path in it exists or
// lies in a folder that does, and "the vendor's" is followed by a file name.
std::string FixSentenceFault(const std::string& fix, bool regText)
{
    if (fix.empty() || fix[0] < 'a' || fix[0] > 'z') {
        return "it does not start with a verb in lower case";
    }
    const char last = fix.back();
    if (!(std::isalnum(static_cast<unsigned char>(last)) || last == '"' || last == ')')) {
        return "it ends on a mark, not a word";
    }
    for (const char* gap : {"  ", " ,", " :", ",,", " ;", "''"}) {
        if (fix.find(gap) != std::string::npos) {
            return std::string("it has an empty place (\"") + gap + "\")";
        }
    }
    const bool namesValue = fix.find('"') != std::string::npos;
    const bool namesFile = fix.find(".dll") != std::string::npos || fix.find(".DLL") != std::string::npos ||
                           fix.find(".exe") != std::string::npos || fix.find('\\') != std::string::npos ||
                           fix.find("--report file") != std::string::npos;
    if (!namesValue && !namesFile && !regText) {
        return "it names no file and no value";
    }
    for (std::size_t at = fix.find(":\\"); at != std::string::npos; at = fix.find(":\\", at + 2)) {
        if (at == 0 || !std::isalpha(static_cast<unsigned char>(fix[at - 1]))) {
            continue;
        }
        const std::size_t end = fix.find_first_of(",;\"()", at);
        const std::string run = fix.substr(at - 1, end == std::string::npos ? std::string::npos : end - at + 1);
        // The path runs on into words: one of its starts up to a blank, with
        // a trailing ':' or '.' taken off, is there, or its folder is.
        bool there = false;
        for (std::size_t blank = 0; !there && blank != std::string::npos;) {
            blank = run.find(' ', blank + 1);
            std::string path = run.substr(0, blank);
            while (!path.empty() && (path.back() == ':' || path.back() == '.' || path.back() == ' ')) {
                path.pop_back();
            }
            there = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
                    GetFileAttributesA(FolderOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
        }
        if (!there) {
            return "it names " + run + ", which is not there, nor its folder";
        }
    }
    for (std::size_t at = fix.find("vendor's "); at != std::string::npos; at = fix.find("vendor's ", at + 1)) {
        std::string word = fix.substr(at + 9, fix.find_first_of(" ,:;", at + 9) - (at + 9));
        if (word == "build" || word == "complete") {
            continue;
        }
        if (word.find('\\') != std::string::npos || word.find('.') == std::string::npos) {
            return "\"the vendor's\" is not followed by a file name but by " + word;
        }
    }
    return {};
}

// The exit status of "kovrane-host doctor --dll-dir FOLDER --rate RATE" in
// this process, its output put aside.
int DoctorStatusOf(const std::string& folder, const std::string& host, std::uint32_t rate)
{
    std::vector<std::string> words{"doctor", "--rate", std::to_string(rate)};
    if (!host.empty()) {
        words.push_back("--host-dir");
        words.push_back(host);
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    std::fflush(stdout);
    const int saved = _dup(1);
    const int nul = _open("NUL", _O_WRONLY);
    _dup2(nul, 1);
    const int status = RunDoctorCommand(static_cast<int>(argv.size()), argv.data(), DriverPath().c_str(), folder.c_str());
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(nul);
    _close(saved);
    return status;
}

class DoctorCaseTest : public ::testing::TestWithParam<DoctorCase> {
protected:
    void SetUp() override
    {
        RemoveStaleCaseFolders();
        scratch_registry::Clear();
        // Unique across processes and runs: a library that the loader refused
        // can stay mapped and outlive the case's clean-up, and process ids recur.
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        leaf_ = "doctor-case-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) + "-" +
                std::to_string(counter_++);
        folder_ = ProgramDirectory() + "\\" + leaf_;
        CreateDirectoryA(folder_.c_str(), nullptr);
        std::array<char, MAX_PATH> current{};
        GetCurrentDirectoryA(static_cast<DWORD>(current.size()), current.data());
        previousFolder_ = current.data();
        SetCurrentDirectoryA(folder_.c_str());
        SetEnvironmentVariableA("KOVRANE_DOCTOR_CASE", folder_.c_str());
    }

    void TearDown() override
    {
        SetCurrentDirectoryA(previousFolder_.c_str());
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            if (!DeleteFileA(file->c_str())) {
                RemoveDirectoryA(file->c_str());
            }
        }
        RemoveDirectoryA(folder_.c_str());
        SetDllDirectoryA(nullptr);
        deniedKeyOfCase = nullptr;
    }

    void Place(const LibrarySetup& setup, const char* fileName, const std::string& placedName)
    {
        const std::string source = setup.kind == Lib::NoEntry
                                       ? StandInDirectory() + "\\variants\\" + setup.variant + "\\" + fileName
                                       : StandInDirectory() + "\\" + fileName;
        const std::string target = folder_ + "\\" + placedName;
        std::vector<char> bytes;
        switch (setup.kind) {
        case Lib::None:
            return;
        case Lib::Folder:
            CreateDirectoryA(target.c_str(), nullptr);
            files_.push_back(target);
            return;
        case Lib::StandIn:
        case Lib::NoEntry:
            bytes = ReadFile(source);
            break;
        case Lib::Truncated:
            bytes = ReadFile(source);
            bytes.resize(1000);
            break;
        case Lib::Image64:
            bytes = MinimalImage(0x8664, true);
            break;
        case Lib::Image32Plain:
            bytes = MinimalImage(0x014C, false);
            break;
        case Lib::NotPe:
            bytes.assign(std::begin("this is no library\r\n"), std::end("this is no library\r\n"));
            break;
        case Lib::DependencyMissing:
        case Lib::DependencyOfDependencyMissing:
        case Lib::Dependency64Bit:
        case Lib::ImportedFunctionMissing:
            bytes = BrokenDependency(setup.kind, source);
            break;
        case Lib::StartUpRefuses:
            bytes = ReadFile(ProgramDirectory() + "\\fixtures\\start-up-refuses.dll");
            break;
        case Lib::ForwardedToAbsentLibrary:
        case Lib::ForwardedToMissingFunction:
            bytes = ForwardedEntry(source, setup.kind == Lib::ForwardedToAbsentLibrary ? "vcifw.Open" : "simhub.Opn");
            break;
        case Lib::Program:
            bytes = MinimalImage(0x014C, false);
            bytes[0x56] = 0x02; // executable, 32-bit, no DLL flag
            bytes[0x57] = 0x01;
            break;
        case Lib::SixteenBit:
            bytes.assign(0x200, 0);
            bytes[0] = 'M';
            bytes[1] = 'Z';
            bytes[0x3C] = 0x40;
            bytes[0x40] = 'N';
            bytes[0x41] = 'E';
            bytes[0x4C] = static_cast<char>(0x80); // module flags: a library
            break;
        case Lib::SystemFunction: {
            PeEdit edit = PeEdit::Load(source);
            edit.Rename(edit.ImportedFunctionName("KERNEL32.dll", "GetModuleFileNameA"), "GetModuleFileNameZ");
            bytes.assign(edit.Bytes().begin(), edit.Bytes().end());
            break;
        }
        case Lib::DependencyBeside: {
            const std::string board = folder_ + "\\board";
            CreateDirectoryA(board.c_str(), nullptr);
            files_.push_back(board);
            PeEdit edit = PeEdit::Load(source);
            edit.Rename(edit.ImportedLibraryName("simhub.dll"), "simhuX.dll");
            // A vendor's library of another name: without the stand-ins' mark.
            const std::u16string mark = u"KovraneStandIn";
            auto& bytes8 = edit.Bytes();
            for (std::size_t at = 0; at + 2 * mark.size() <= bytes8.size(); ++at) {
                bool match = true;
                for (std::size_t k = 0; k < mark.size() && match; ++k) {
                    match = bytes8[at + 2 * k] == static_cast<std::uint8_t>(mark[k]) && bytes8[at + 2 * k + 1] == 0;
                }
                if (match) {
                    bytes8[at] = 'X';
                }
            }
            ASSERT_TRUE(edit.Save(board + "\\" + placedName));
            files_.push_back(board + "\\" + placedName);
            WriteFile(board + "\\simhuX.dll", ReadFile(StandInDirectory() + "\\simhub.dll"));
            files_.push_back(board + "\\simhuX.dll");
            return;
        }
        }
        ASSERT_FALSE(bytes.empty()) << source;
        if (placedName.find('\\') != std::string::npos) {
            const std::string folder = folder_ + "\\" + placedName.substr(0, placedName.find('\\'));
            if (CreateDirectoryA(folder.c_str(), nullptr)) {
                files_.push_back(folder);
            }
        }
        // A library that the loader refused may stay mapped: move it aside.
        const std::string aside = target + "." + std::to_string(files_.size()) + ".old";
        if (MoveFileA(target.c_str(), aside.c_str())) {
            files_.push_back(aside);
        }
        WriteFile(target, bytes);
        files_.push_back(target);
    }

    // The channel stand-in at source with canChannelOpen forwarded to
    // forwarder: the export directory's own name text (of the same length)
    // becomes the forwarder text that the entry points at.
    std::vector<char> ForwardedEntry(const std::string& source, const std::string& forwarder)
    {
        PeEdit edit = PeEdit::Load(source);
        const std::size_t directory = edit.ExportDirectory();
        const std::uint32_t nameRva = edit.U32(directory + 12);
        edit.Rename(edit.Offset(nameRva), forwarder);
        const std::size_t functions = edit.Offset(edit.U32(directory + 28));
        const std::size_t names = edit.Offset(edit.U32(directory + 32));
        const std::size_t ordinals = edit.Offset(edit.U32(directory + 36));
        for (std::uint32_t i = 0; i < edit.U32(directory + 24); ++i) {
            if (edit.Text(edit.Offset(edit.U32(names + 4 * i))) == "canChannelOpen") {
                edit.Put32(functions + 4 * edit.U16(ordinals + 2 * i), nameRva);
            }
        }
        return std::vector<char>(edit.Bytes().begin(), edit.Bytes().end());
    }

    // The stand-in at source, its import of the hub renamed; the renamed
    // dependency placed beside it where the case needs one.
    std::vector<char> BrokenDependency(Lib kind, const std::string& source)
    {
        PeEdit edit = PeEdit::Load(source);
        const char* renamed = kind == Lib::DependencyMissing               ? "simhuX.dll"
                              : kind == Lib::DependencyOfDependencyMissing ? "simhuY.dll"
                                                                            : "simhuZ.dll";
        if (kind == Lib::ImportedFunctionMissing) {
            edit.Rename(edit.ImportedFunctionName("simhub.dll", "simhub_library_detach"), "simhub_library_detacX");
        } else {
            edit.Rename(edit.ImportedLibraryName("simhub.dll"), renamed);
        }
        if (kind == Lib::DependencyOfDependencyMissing) {
            PeEdit hub = PeEdit::Load(StandInDirectory() + "\\simhub.dll");
            hub.Rename(hub.ImportedLibraryName("msvcrt.dll"), "msvcrX.dll");
            const std::string path = folder_ + "\\simhuY.dll";
            hub.Save(path);
            files_.push_back(path);
        }
        if (kind == Lib::Dependency64Bit) {
            const std::string path = folder_ + "\\simhuZ.dll";
            WriteFile(path, MinimalImage(0x8664, true));
            files_.push_back(path);
        }
        return std::vector<char>(edit.Bytes().begin(), edit.Bytes().end());
    }

    void Store(const Value& value)
    {
        const HKEY root = value.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string key = std::string(value.key) == "driver"     ? kHostDriverKey
                                : std::string(value.key) == "settings" ? kToolSettingsKey
                                : std::string(value.key) == "view64"   ? "View64\\" + kHostDriverKey
                                                                       : kToolProfilesPrefix + "3";
        if (value.type == REG_DWORD) {
            scratch_registry::SetNumber(root, key, value.name, value.number);
        } else {
            scratch_registry::SetText(root, key, value.name, Replace(Replace(value.text, "{case}", folder_),
                                                                     "{leaf}", leaf_),
                                      value.type);
        }
    }

    // The host's folder that a case gives the doctor: the case's own, its
    // "host" folder, or none (this program's).
    std::string HostFolder(const DoctorCase& c) const
    {
        return c.hostBoard.kind != Lib::None ? folder_ + "\\host" : c.hostDir ? folder_ : std::string();
    }

    DoctorReport Doctor(std::uint32_t rate, bool load = false, const std::string& hostDir = {}, bool open = false)
    {
        DoctorOptions options;
        options.open = open;
        options.load = load;
        // The probes' child is this test program, in this process's scratch registry.
        options.hostDir = hostDir;
        options.driverPath = DriverPath();
        options.dllDir = folder_;
        options.haveRate = true;
        options.rate = rate;
        options.views.open = OpenDriverView;
        options.views.open64 = OpenFake64;
        SetDllDirectoryA(folder_.c_str());
        return RunDoctor(options);
    }

    // The driver in the same set-up, loaded afresh so that it starts from
    // its state at load: what CANOpen returns and which library it used.
    std::pair<int, std::string> Driver(std::uint32_t rate, const std::string& boardName)
    {
        DriverLibrary driver;
        LineBuffer error;
        EXPECT_TRUE(LoadDriverLibrary(DriverPath().c_str(), driver, error)) << error.CStr();
        if (driver.module == nullptr) {
            return {-1, ""};
        }
        const int opened = driver.open(rate);
        const std::string channelInUse = LoadedModulePath("vcinpl.dll");
        const std::string boardInUse = LoadedModulePath(boardName.c_str());
        driver.close();
        FreeDriverLibrary(driver);
        return {opened, !channelInUse.empty() ? "vcinpl.dll" : (!boardInUse.empty() ? boardName : "")};
    }

    int DoctorCommandStatus(const std::string& host, std::uint32_t rate) const
    {
        return DoctorStatusOf(folder_, host, rate);
    }

    std::string leaf_;
    std::string folder_;
    std::string previousFolder_;
    std::vector<std::string> files_;
    static inline int counter_ = 0;
};

TEST_P(DoctorCaseTest, PredictsWhatTheDriverThenDoesAndItsFixesWork)
{
    const DoctorCase& c = GetParam();
    deniedKeyOfCase = c.deniedKey;
    std::string vcidll;
    for (const Value& value : c.values) {
        Store(value);
        if (value.machine && std::string(value.name) == "VCIDLL" && value.type == REG_SZ) {
            vcidll = value.text;
        }
    }
    const std::string boardName = c.boardFile != nullptr                                         ? c.boardFile
                                  : !vcidll.empty() && vcidll.find('\\') == std::string::npos ? vcidll
                                                                                                : "VCI11UN6.DLL";
    Place(c.channel, "vcinpl.dll", "vcinpl.dll");
    Place(c.hwRegistry, "Xat11reg.dll", "Xat11reg.dll");
    Place(c.board, "VCI11UN6.DLL", boardName);

    const std::string host = HostFolder(c);
    if (c.hostBoard.kind != Lib::None) {
        CreateDirectoryA(host.c_str(), nullptr);
        files_.push_back(host);
        Place(c.hostBoard, "VCI11UN6.DLL", "host\\" + boardName);
    }
    if (!host.empty()) {
        // The host's folder holds what the stand-ins need beside them; this
        // program's current folder is another.
        WriteFile(host + "\\simhub.dll", ReadFile(StandInDirectory() + "\\simhub.dll"));
        files_.push_back(host + "\\simhub.dll");
        SetCurrentDirectoryA(ProgramDirectory().c_str());
    }
    const DoctorReport report = Doctor(c.rate, c.load, host, c.open);
    const std::string text = RenderDoctorText(report);
    EXPECT_EQ(report.prediction.path, c.path) << text;
    EXPECT_EQ(Worst(report), c.worst) << text;
    if (c.first != nullptr) {
        ASSERT_FALSE(report.findings.empty()) << text;
        const Finding& first = report.findings.front();
        EXPECT_NE((first.subject + ": " + first.found + "; fix: " + first.fix).find(c.first), std::string::npos) << text;
    }
    if (c.errors >= 0) {
        EXPECT_EQ(report.Count(Severity::error), c.errors) << text;
    }
    // The command's exit status follows the findings (the denied key, --load
    // and --open are the test's own set-ups, which the command cannot make).
    if (c.deniedKey == nullptr && !c.load && !c.open) {
        EXPECT_EQ(DoctorCommandStatus(host, c.rate), report.HasError() ? 1 : 0) << text;
    }
    if (c.finding[0] != '\0') {
        EXPECT_NE(FindingLines(report).find(c.finding), std::string::npos) << text;
    } else {
        EXPECT_EQ(report.Count(Severity::error) + report.Count(Severity::warning), 0) << text;
    }
    // Every finding that asks for something says what to do in a sentence
    // that names a real file or value, and no value is shown raw.
    for (const Finding& finding : report.findings) {
        if (finding.severity != Severity::note) {
            EXPECT_FALSE(finding.fix.empty()) << finding.found;
            EXPECT_EQ(FixSentenceFault(finding.fix, finding.value.root != nullptr), "") << finding.fix;
        }
        for (const char ch : finding.subject + finding.found + finding.fix) {
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F)
                << finding.found;
        }
        EXPECT_EQ(finding.fix.find("see kovrane-host doctor"), std::string::npos);
        EXPECT_EQ(finding.fix.find("see the problems above"), std::string::npos);
    }
    // The other way round with --load: the same findings and prediction, once
    // the load probe's own are set aside.
    {
        const DoctorReport other = Doctor(c.rate, !c.load, host, c.open);
        std::string probeless;
        std::string otherProbeless;
        for (const auto& [from, into] : {std::pair{&report, &probeless}, std::pair{&other, &otherProbeless}}) {
            for (const Finding& f : from->findings) {
                if (f.found.rfind(kProbeFindingStart, 0) != 0) {
                    *into += std::string(SeverityName(f.severity)) + ": " + f.subject + ": " + f.found + "\n";
                }
            }
        }
        EXPECT_EQ(otherProbeless, probeless) << RenderDoctorText(other);
        EXPECT_EQ(other.prediction.path, report.prediction.path);
    }
    if (c.driverOpens >= 0) {
        const auto [opened, uses] = Driver(c.rate, boardName);
        EXPECT_EQ(opened, c.driverOpens) << text;
        EXPECT_EQ(uses, c.driverUses) << text;
        if (opened == 0) {
            // The console's open names the doctor's first error as the cause.
            const std::string why = DescribeFailedOpen(OpenContext{DriverPath(), folder_, false, {}});
            ASSERT_NE(report.FirstError(), nullptr) << text;
            EXPECT_NE(why.find(report.FirstError()->found), std::string::npos) << why;
        }
    }

    if (c.follow == Follow::Nothing) {
        return;
    }
    // Follow the printed fix, then the doctor finds nothing wrong and the line opens.
    if (c.follow == Follow::RegistryFix) {
        int applied = 0;
        for (const Finding& finding : report.findings) {
            const RegistryFix& fix = finding.value;
            if (fix.root == nullptr || finding.severity == Severity::note) {
                continue;
            }
            // The .reg text is printed under the finding, indented.
            const std::string reg = RegText(fix);
            EXPECT_NE(text.find(Replace(reg.substr(0, reg.size() - 1), "\n", "\n    ")), std::string::npos) << reg;
            if (fix.remove) {
                HKEY key = nullptr;
                ASSERT_EQ(RegOpenKeyExA(fix.root, fix.path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
                RegDeleteValueA(key, fix.name.c_str());
                RegCloseKey(key);
            } else {
                scratch_registry::SetBytes(fix.root, fix.path, fix.name.c_str(), fix.data.data(),
                                           static_cast<DWORD>(fix.data.size()), fix.type);
            }
            ++applied;
        }
        ASSERT_GT(applied, 0) << text;
    } else if (c.follow == Follow::ChannelStandIn) {
        Place({Lib::StandIn, ""}, "vcinpl.dll", "vcinpl.dll");
    } else if (c.follow == Follow::BoardStandIn) {
        Place({Lib::StandIn, ""}, "VCI11UN6.DLL", boardName);
    } else if (c.follow == Follow::HwRegistryStandIn) {
        Place({Lib::StandIn, ""}, "Xat11reg.dll", "Xat11reg.dll");
    } else if (c.follow == Follow::RemoveFolder) {
        ASSERT_TRUE(RemoveDirectoryA((folder_ + "\\vcinpl.dll").c_str()));
    } else if (c.follow == Follow::RemoveNamedFile) {
        const std::string file = NamedIn(report.findings.front().fix, "remove the stale copy ", ": the driver then loads");
        ASSERT_TRUE(DeleteFileA(file.c_str())) << file;
    } else if (c.follow == Follow::CopyNamedFile) {
        const std::string& fix = report.findings.front().fix;
        const std::string file = NamedIn(fix, "copy ", " to the host's folder ");
        const std::string to = NamedIn(fix, " to the host's folder ", ", or");
        const std::string copy = JoinPath(to, FileNameOf(file));
        ASSERT_TRUE(CopyFileA(file.c_str(), copy.c_str(), FALSE)) << fix;
        files_.push_back(copy);
    } else {
        deniedKeyOfCase = nullptr;
    }
    const DoctorReport fixed = Doctor(c.rate, c.load, host);
    EXPECT_EQ(fixed.Count(Severity::error) + fixed.Count(Severity::warning), 0) << RenderDoctorText(fixed);
    EXPECT_EQ(DoctorVerdict(fixed), "no problems found");
    std::string fixedBoard = fixed.prediction.boardLibrary;
    fixedBoard = fixedBoard.substr(fixedBoard.find_last_of('\\') + 1);
    const auto [opened, uses] = Driver(c.rate, fixedBoard.empty() ? boardName : fixedBoard);
    EXPECT_EQ(opened, 1) << RenderDoctorText(fixed);
}

constexpr LibrarySetup kNone{};
constexpr LibrarySetup kStandIn{Lib::StandIn, ""};
using P = PredictedPath;
using S = Severity;

Value DriverText(const char* name, const std::string& text, DWORD type = REG_SZ)
{
    return Value{true, "driver", name, type, text, 0};
}
Value DriverNumber(const char* name, std::uint32_t number) { return Value{true, "driver", name, REG_DWORD, "", number}; }
Value ProfileNumber(const char* name, std::uint32_t number)
{
    return Value{false, "profile", name, REG_DWORD, "", number};
}
const Value kProfile3{false, "settings", "HardwareProfile", REG_SZ, "3", 0};

INSTANTIATE_TEST_SUITE_P(
    Setups, DoctorCaseTest,
    ::testing::Values(
        DoctorCase{"AllStandInsFromDllDir", kStandIn, kStandIn, kStandIn, {}, 125, P::ChannelFirst, S::note, "", 1,
                   "vcinpl.dll"},
        DoctorCase{"NoVendorLibrary", kNone, kNone, kNone, {}, 125, P::BoardBlocked, S::error,
                   "the board library \"VCI11UN6.DLL\" is not found", 0, "", Follow::BoardStandIn},
        DoctorCase{"ChannelLibraryHidden", kNone, kNone, kStandIn, {}, 125, P::Board, S::note, "", 1, "VCI11UN6.DLL"},
        DoctorCase{"BoardType100", kNone, kNone, kStandIn, {kProfile3, ProfileNumber("Boardtype", 100)}, 125,
                   P::BoardBlocked, S::error, "error: HKEY_CURRENT_USER\\Software\\Brenholt\\Ardenvue\\Profiles\\3 "
                   "\"Boardtype\": board type 100 in profile \"3\"", 0, "", Follow::RegistryFix},
        DoctorCase{"VcidllNamesAMissingFile", kNone, kNone, kStandIn, {DriverText("VCIDLL", "MISSING.DLL")}, 125,
                   P::BoardBlocked, S::error, "the board library \"MISSING.DLL\" that \"VCIDLL\" names is not found",
                   0, "", Follow::RegistryFix, "VCI11UN6.DLL"},
        DoctorCase{"VcidllNamesARenamedLibrary", kNone, kNone, kStandIn, {DriverText("VCIDLL", "BOARD2.DLL")}, 250,
                   P::Board, S::note, "", 1, "BOARD2.DLL"},
        DoctorCase{"BoardRateOutsideItsTable", kNone, kNone, kStandIn, {}, 800, P::Board, S::error,
                   "the board path has no timing for 800 kbit/s: its controller runs at the 500 kbit/s timing; fix: "
                   "on the board path use one of 10, 20, 50, 100, 125, 250, 500 and 1000 kbit/s",
                   1, "VCI11UN6.DLL"},
        DoctorCase{"ChannelLibrary64Bit", {Lib::Image64, ""}, kNone, kStandIn, {}, 125, P::Board, S::error,
                   "vcinpl.dll is built for x64 (64-bit) (", 1,
                   "VCI11UN6.DLL", Follow::ChannelStandIn},
        DoctorCase{"ChannelLibraryCutShort", {Lib::Truncated, ""}, kNone, kStandIn, {}, 125, P::Board, S::error,
                   "vcinpl.dll is damaged (", 1, "VCI11UN6.DLL", Follow::ChannelStandIn},
        DoctorCase{"ChannelLibraryNotPe", {Lib::NotPe, ""}, kNone, kStandIn, {}, 125, P::Board, S::error,
                   "it does not begin with the MZ header", 1, "VCI11UN6.DLL", Follow::ChannelStandIn},
        DoctorCase{"ChannelLibraryIsAFolder", {Lib::Folder, ""}, kNone, kStandIn, {}, 125, P::Board, S::error,
                   "a folder named vcinpl.dll sits where the driver looks for the library", 1, "VCI11UN6.DLL",
                   Follow::RemoveFolder},
        DoctorCase{"BoardLibrary64Bit", kNone, kNone, {Lib::Image64, ""}, {}, 125, P::BoardBlocked, S::error,
                   "the board library \"VCI11UN6.DLL\" cannot be loaded", 0, "", Follow::BoardStandIn},
        DoctorCase{"ChannelLibraryLacksACalledEntry", {Lib::NoEntry, "vcinpl-no-canChannelOpen"}, kNone, kStandIn, {},
                   125, P::ChannelFails, S::error, "lacks canChannelOpen: CANOpen returns 0", 0, "vcinpl.dll",
                   Follow::ChannelStandIn},
        DoctorCase{"HwRegistryLacksOneEntryMonitorOff", kNone, {Lib::NoEntry, "xat11reg-no-XAT_GetConfig"}, kStandIn,
                   {}, 125, P::Board, S::warning, "binding gives code -16; with CANMonitor clear", 1, "VCI11UN6.DLL",
                   Follow::HwRegistryStandIn},
        DoctorCase{"HwRegistryLacksOneEntryMonitorOn", kNone, {Lib::NoEntry, "xat11reg-no-XAT_GetNewCardType"},
                   kStandIn, {DriverNumber("CANMonitor", 1)}, 125, P::Board, S::error,
                   "binding gives code -11; with CANMonitor set, every CANOpen after the first shows the box "
                   "\"Fehler -11 beim Laden der Dll !\"",
                   1, "VCI11UN6.DLL", Follow::HwRegistryStandIn},
        DoctorCase{"HwRegistryLacksItsVersionCheck", kNone, {Lib::NoEntry, "xat11reg-no-XAT_CheckProductVersion"},
                   kStandIn, {kProfile3, ProfileNumber("Boardtype", 100)}, 125, P::BoardBlocked, S::error,
                   "board type 100 in profile \"3\"", 0, "", Follow::RegistryFix},
        DoctorCase{"StandInBesideAVendorLibrary", kNone, {Lib::Image32Plain, ""}, kStandIn, {}, 125, P::Board,
                   S::error, "beside the vendor's library", -1, ""},
        DoctorCase{"MonitorOnlyIn64BitView", kNone, kNone, kStandIn, {Value{false, "view64", "CANMonitor", REG_DWORD, "", 1}},
                   125, P::Board, S::warning,
                   "\"CANMonitor\": the value exists only in the 64-bit registry view, which the 32-bit driver "
                   "cannot see",
                   1, "VCI11UN6.DLL"},
        DoctorCase{"VcidllUnderCurrentUser", kNone, kNone, kStandIn, {Value{false, "driver", "VCIDLL", REG_SZ, "BOARD2.DLL", 0}},
                   125, P::BoardBlocked, S::error,
                   "\"VCIDLL\": the value is not set here, where the driver reads it; it is set under "
                   "HKEY_CURRENT_USER, where the driver does not read it",
                   0, "", Follow::RegistryFix, "BOARD2.DLL"},
        DoctorCase{"DriverKeyDeniesRead", kNone, kNone, kStandIn, {DriverNumber("CANMonitor", 1)}, 125, P::Board,
                   S::error, "the key exists but denies read access to ", 1, "VCI11UN6.DLL", Follow::GrantAccess, nullptr,
                   "Software\\Velmarin\\Orvistar\\Drivers\\Standard\\Settings\\CANopen DSP302"},
        DoctorCase{"VcidllRelative", kNone, kNone, kStandIn, {DriverText("VCIDLL", "..\\{leaf}\\BOARD2.DLL")}, 125,
                   P::Board, S::warning, "is taken from the host server's current folder, which the doctor cannot "
                   "know (give it with --host-dir)", 1, "BOARD2.DLL", Follow::RegistryFix, "BOARD2.DLL", nullptr, false,
                   false, true}, // the open in this process agrees with the prediction
        DoctorCase{"VcidllExpandable", kNone, kNone, kStandIn,
                   {DriverText("VCIDLL", "%KOVRANE_DOCTOR_CASE%\\BOARD2.DLL", REG_EXPAND_SZ)}, 125, P::BoardBlocked,
                   S::error, "it is REG_EXPAND_SZ; the driver takes its bytes as the text "
                   "\"%KOVRANE_DOCTOR_CASE%\\BOARD2.DLL\", with nothing expanded",
                   0, "", Follow::RegistryFix, "BOARD2.DLL"},
        DoctorCase{"VcidllAsDword", kNone, kNone, kStandIn, {DriverNumber("VCIDLL", 1)}, 125, P::BoardBlocked,
                   S::error, "it is REG_DWORD; the driver takes its bytes as the text \"\\x01\"; fix: store it as "
                   "REG_SZ \"VCI11UN6.DLL\"", 0, "", Follow::RegistryFix, "VCI11UN6.DLL"},
        DoctorCase{"VcidllTooLong", kNone, kNone, kStandIn, {DriverText("VCIDLL", std::string(300, 'B'))}, 125,
                   P::Board, S::error, "it is 301 bytes long, more than the driver's 255: the driver takes "
                   "\"VCI11UN6.DLL\"", 1, "VCI11UN6.DLL", Follow::RegistryFix, "VCI11UN6.DLL"},
        DoctorCase{"BoardTypeAsText", kNone, kNone, kStandIn,
                   {kProfile3, Value{false, "profile", "Boardtype", REG_SZ, "8", 0}}, 125, P::Board, S::error,
                   "it is REG_SZ of 2 bytes, which the driver ignores: it takes 1; fix: store it as REG_DWORD 8 (0x8)",
                   1, "VCI11UN6.DLL", Follow::RegistryFix},
        DoctorCase{"MonitorAsText", kNone, kNone, kStandIn, {DriverText("CANMonitor", "1")}, 125, P::Board,
                   S::warning, "fix: store it as REG_DWORD 1 (0x1)", 1, "VCI11UN6.DLL", Follow::RegistryFix},
        DoctorCase{"ChannelDependencyMissing", {Lib::DependencyMissing, ""}, kNone, kStandIn, {}, 125, P::Board,
                   S::error, "vcinpl.dll needs simhuX.dll, which is not found: loading vcinpl.dll fails with Windows error 126",
                   1, "VCI11UN6.DLL", Follow::ChannelStandIn},
        DoctorCase{"ChannelDependencyOfADependencyMissing", {Lib::DependencyOfDependencyMissing, ""}, kNone, kStandIn,
                   {}, 125, P::Board, S::error,
                   "vcinpl.dll needs simhuY.dll, which needs msvcrX.dll, which is not found: loading vcinpl.dll fails "
                   "with Windows error 126",
                   1, "VCI11UN6.DLL", Follow::ChannelStandIn},
        DoctorCase{"ChannelDependency64Bit", {Lib::Dependency64Bit, ""}, kNone, kStandIn, {}, 125, P::Board, S::error,
                   "vcinpl.dll needs simhuZ.dll, which is built for x64 (64-bit)", 1, "VCI11UN6.DLL",
                   Follow::ChannelStandIn},
        DoctorCase{"ChannelImportsAMissingFunction", {Lib::ImportedFunctionMissing, ""}, kNone, kStandIn, {}, 125,
                   P::Board, S::error, "does not export simhub_library_detacX", -1, "",
                   Follow::ChannelStandIn}, // wine binds a missing import to a stub where Windows refuses with 127
        DoctorCase{"BoardDependencyMissing", kNone, kNone, {Lib::DependencyMissing, ""}, {}, 125, P::BoardBlocked,
                   S::error, "VCI11UN6.DLL needs simhuX.dll, which is not found: loading VCI11UN6.DLL fails with Windows error 126",
                   0, "", Follow::BoardStandIn},
        // The probe's finding names the refusal; the prediction stays what the files say.
        DoctorCase{"ChannelStartUpRefusesWithLoad", {Lib::StartUpRefuses, ""}, kNone, kStandIn, {}, 125,
                   P::ChannelFails, S::error,
                   "loaded in a child process: its start-up code refused to load (Windows error 1114), a start-up "
                   "refusal that the check of its files cannot see: the driver cannot load it and takes the board "
                   "path", 1, "VCI11UN6.DLL", Follow::ChannelStandIn, nullptr, nullptr, true},
        // Without --load the files do not see the refusing start-up code: the open, which did other than
        // they said, has the load probe run, which names it; the open's difference is then a note.
        DoctorCase{"ChannelStartUpRefusesSeenByTheOpen", {Lib::StartUpRefuses, ""}, kNone, kStandIn, {}, 125,
                   P::ChannelFails, S::error,
                   "its start-up code refused to load (Windows error 1114), a start-up refusal that the check of its "
                   "files cannot see: the driver cannot load it and takes the board path; fix: ",
                   1, "VCI11UN6.DLL", Follow::ChannelStandIn, nullptr, nullptr, false, false, true},
        DoctorCase{"StandInsLoadedWithLoad", kStandIn, kStandIn, kStandIn, {}, 125, P::ChannelFirst, S::note, "", 1,
                   "vcinpl.dll", Follow::Nothing, nullptr, nullptr, true},
        DoctorCase{"VcidllRelativeInTheHostsFolder", kNone, kNone, kStandIn, {DriverText("VCIDLL", ".\\BOARD2.DLL")},
                   125, P::Board, S::warning, "is taken from the host server's current folder, ", -1, "",
                   Follow::RegistryFix, "BOARD2.DLL", nullptr, false, true},
        // The true causes of what the world breaks, each named first, with a fix that works as printed.
        DoctorCase{"EntryForwardedToAnAbsentLibrary", {Lib::ForwardedToAbsentLibrary, ""}, kNone, kStandIn, {}, 125,
                   P::ChannelFails, S::error, "lacks canChannelOpen", 0, "vcinpl.dll", Follow::ChannelStandIn,
                   nullptr, nullptr, false, false, false,
                   "vcinpl.dll forwards canChannelOpen to vcifw.Open, and vcifw.dll is not found"},
        DoctorCase{"EntryForwardedToAFunctionItsTargetLacks", {Lib::ForwardedToMissingFunction, ""}, kNone, kStandIn,
                   {}, 125, P::ChannelFails, S::error, "lacks canChannelOpen", 0, "vcinpl.dll", Follow::ChannelStandIn,
                   nullptr, nullptr, false, false, false, "forwards canChannelOpen to simhub.Opn, and simhub.dll ("},
        DoctorCase{"VcidllNamesAFolder", kNone, kNone, kStandIn, {DriverText("VCIDLL", "{case}\\")}, 125,
                   P::BoardBlocked, S::error, "\"VCIDLL\" names the folder", 0, "", Follow::RegistryFix,
                   "VCI11UN6.DLL", nullptr, false, false, false,
                   "\"VCIDLL\" names the folder Z:", 1},
        DoctorCase{"VcidllInDoubleQuotes", kNone, kNone, kStandIn, {DriverText("VCIDLL", "\"{case}\\BOARD2.DLL\"")},
                   125, P::BoardBlocked, S::error, "is in double quotes", 0, "", Follow::RegistryFix, "BOARD2.DLL",
                   nullptr, false, false, false,
                   "is in double quotes (as Explorer's \"Copy as path\" writes it)", 1},
        DoctorCase{"DependencyBesideTheBoardLibrary", kNone, kNone, {Lib::DependencyBeside, ""},
                   {DriverText("VCIDLL", "{case}\\board\\BOARD2.DLL")}, 125, P::BoardBlocked, S::error,
                   "where the loader does not look", 0, "", Follow::CopyNamedFile, "BOARD2.DLL", nullptr, false, true, false,
                   "BOARD2.DLL needs simhuX.dll, which is not found: it lies beside BOARD2.DLL in ", -1, {}},
        DoctorCase{"StaleCopyFoundFirst", kNone, kNone, kStandIn, {}, 125, P::BoardBlocked, S::error,
                   "a stale copy of VCI11UN6.DLL is found first", -1, "", Follow::RemoveNamedFile, nullptr, nullptr,
                   false, false, false, "it lacks VCI_InitCan; the copy at ", -1,
                   {Lib::NoEntry, "vci11un6-no-VCI_InitCan"}},
        DoctorCase{"FunctionThisWindowsLacks", kNone, kNone, {Lib::SystemFunction, ""}, {}, 125, P::BoardBlocked,
                   S::error, "install the vendor's build of VCI11UN6.DLL for this Windows", -1, "", Follow::BoardStandIn,
                   nullptr, nullptr, false, false, false,
                   "VCI11UN6.DLL needs KERNEL32.dll, which does not export GetModuleFileNameZ on this Windows"},
        DoctorCase{"ProgramWhereTheLibraryShouldBe", kNone, kNone, {Lib::Program, ""}, {}, 125, P::BoardBlocked,
                   S::error, "is a program (EXE), not a library", 0, "VCI11UN6.DLL", Follow::BoardStandIn, nullptr, nullptr, false,
                   false, false, "VCI11UN6.DLL is a program (EXE), not a library", 1},
        DoctorCase{"SixteenBitLibrary", kNone, kNone, {Lib::SixteenBit, ""}, {}, 125, P::BoardBlocked, S::error,
                   "is a 16-bit library", 0, "", Follow::BoardStandIn, nullptr, nullptr, false, false, false,
                   "VCI11UN6.DLL is a 16-bit library ("}),
    LabelOf<DoctorCase>);

} // namespace
