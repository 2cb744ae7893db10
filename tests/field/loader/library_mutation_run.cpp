// The mutation run of the library check: damaged copies of the stand-ins
// (bit flips, truncation at every boundary of the headers, sections and
// tables, absurd header and export fields, resource trees that loop), each
// read by the doctor's file reader and judged by the image check. Every copy
// judged loadable with all its entry points present is then loaded for real
// in the load probe, which must find it loadable and every entry present
// when the check found nothing wrong with it (a false "healthy" otherwise).
// Every copy the check refuses is loaded in the probe too: when wine loads it
// with every entry, the line is opened with it in a folder of the host
// console, the driver and the other stand-ins; a refusal of a copy with which
// the line opens must follow a rule of kStricterThanWine (a false alarm
// otherwise). The doctor's reader must name every damaged copy as the
// stand-in it is.
//
//   field_loader_mutation [--mutants N] [--seed S] [--verbose]
//
// Exit status 0 when no copy crashed or hung the check, none was called
// healthy falsely, no refusal was a false alarm and every damaged stand-in
// was named; 1 otherwise; 2 for a usage error.
//
// Left out on purpose: changes to what the library's own code does when it
// runs, which no reading of the file can judge: the entry point moved within
// the code, a section's access rights, the code and data bytes, a writable
// data section cut to a shorter aligned size (its tail then reads as zeros),
// the relocation and TLS entries themselves. Their fields are still given
// absurd values, which the check must refuse.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "field/loader/library_image_check.h"
#include "field/loader/load_probe.h"
#include "field/loader/pe_file.h"
#include "field/loader/pe_image.h"
#include "harness/child_process.h"
#include "tests/field/loader/pe_edit.h"

namespace {

constexpr DWORD kHangMs = 20000;
constexpr DWORD kProbeTimeoutMs = 10000;

struct Source {
    const char* file;
    PeEdit original{{}};
    std::vector<std::string> entries; // every name it exports
};

struct Mutant {
    std::size_t source = 0;
    std::string kind;        // "flip", "truncate", "field", "loop", "flips"
    std::string description;
    std::vector<std::uint8_t> bytes;
};

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    std::array<char, 160> text{};
    std::snprintf(text.data(), text.size(), format, args...);
    return text.data();
}

struct Region {
    std::size_t begin;
    std::size_t end;
};

struct Figures {
    std::size_t mutants = 0;
    std::size_t refused = 0;       // called not loadable, or an entry missing
    std::size_t loadable = 0;      // called loadable with every entry present
    std::size_t healthy = 0;       // of those, with no issue at all
    std::size_t probedLoaded = 0;  // of those, loaded with every entry in the probe
    std::size_t falseLoadable = 0;
    std::size_t falseHealthy = 0;
    std::size_t probeFailures = 0; // the probe could not run
    std::size_t refusedButLoads = 0;   // refused, yet wine loads it with every entry
    std::size_t refusedButOpens = 0;   // of those, the line then opens with it
    std::size_t byWindowsRule = 0;     // of those, refused by a rule in which Windows is stricter than wine
    std::size_t falseAlarms = 0;       // of those, refused by no such rule
    std::size_t standInUnnamed = 0;    // a damaged stand-in that the file reader does not name as one
    std::vector<std::size_t> perRule = std::vector<std::size_t>(kStricterThanWine.size(), 0);
    ULONGLONG slowestCheckMs = 0;
};

// A folder that holds the host console, the driver and every stand-in, where
// a mutant takes the place of its original for one open of the line.
struct LineFolder {
    std::string folder;

    bool Prepare(const std::vector<std::string>& files)
    {
        CreateDirectoryA(folder.c_str(), nullptr);
        bool copied = CopyFileA((ProgramDirectory() + "\\kovrane-host.exe").c_str(),
                                (folder + "\\kovrane-host.exe").c_str(), FALSE) &&
                      CopyFileA((ProgramDirectory() + "\\KOVRANE.dll").c_str(), (folder + "\\KOVRANE.dll").c_str(), FALSE);
        for (const std::string& file : files) {
            copied = copied && CopyFileA((StandInDirectory() + "\\" + file).c_str(), (folder + "\\" + file).c_str(), FALSE);
        }
        return copied;
    }
    // Whether "kovrane-host open 125 close" opens the line with the mutant in
    // place; the channel stand-in is hidden when the mutant is of the board path.
    bool Opens(const std::string& file, const std::vector<std::uint8_t>& bytes)
    {
        const std::string placed = folder + "\\" + file;
        if (!PeEdit(bytes).Save(placed)) {
            return false;
        }
        const bool boardPath = file == "VCI11UN6.DLL" || file == "Xat11reg.dll";
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", boardPath ? "vcinpl.dll" : nullptr);
        const ProgramResult run = RunProgram(CommandLine(folder + "\\kovrane-host.exe", "open 125 close"), "", kProbeTimeoutMs);
        SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
        CopyFileA((StandInDirectory() + "\\" + file).c_str(), placed.c_str(), FALSE);
        return run.started && !run.timedOut && run.exitCode == 0 && run.output.find("line open") != std::string::npos;
    }
    void Remove(const std::vector<std::string>& files) const
    {
        for (const std::string& file : files) {
            DeleteFileA((folder + "\\" + file).c_str());
        }
        DeleteFileA((folder + "\\kovrane-host.exe").c_str());
        DeleteFileA((folder + "\\KOVRANE.dll").c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

// The mutant being checked, named by the fault handler and the watchdog.
std::string g_current;
std::atomic<ULONGLONG> g_checkStarted{0};

LONG WINAPI NameTheCrash(EXCEPTION_POINTERS* pointers)
{
    std::fprintf(stderr, "CRASH: the check faulted (0x%08lX) on %s\n",
                 static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode), g_current.c_str());
    std::fflush(stderr);
    ExitProcess(1);
}

std::size_t SectionOf(const PeEdit& edit, std::uint32_t rva)
{
    for (std::size_t i = 0; i < edit.SectionCount(); ++i) {
        const std::uint32_t address = edit.U32(edit.Section(i) + 12);
        const std::uint32_t size = std::max(edit.U32(edit.Section(i) + 8), edit.U32(edit.Section(i) + 16));
        if (rva >= address && rva - address < size) {
            return i;
        }
    }
    return PeEdit::kNone;
}

// The raw data of the section that holds data directory index.
Region DirectorySection(const PeEdit& edit, std::size_t index)
{
    const std::size_t section = SectionOf(edit, edit.U32(edit.Directory(index)));
    if (section == PeEdit::kNone) {
        return {0, 0};
    }
    const std::size_t raw = edit.U32(edit.Section(section) + 20);
    return {raw, raw + edit.U32(edit.Section(section) + 16)};
}

// The bytes a bit flip may hit: the headers (without the entry point and the
// sections' access rights), the export, import and resource sections.
std::vector<std::size_t> FlipTargets(const PeEdit& edit)
{
    std::vector<bool> excluded(edit.Bytes().size(), false);
    auto exclude = [&](std::size_t at, std::size_t length) {
        for (std::size_t i = at; i < at + length && i < excluded.size(); ++i) {
            excluded[i] = true;
        }
    };
    exclude(edit.Optional() + 16, 4); // AddressOfEntryPoint
    for (std::size_t i = 0; i < edit.SectionCount(); ++i) {
        exclude(edit.Section(i) + 36, 4); // Characteristics
    }
    std::vector<std::size_t> targets;
    const std::size_t headers = std::min<std::size_t>(edit.U32(edit.Optional() + 60), edit.Bytes().size());
    for (std::size_t i = 0; i < headers; ++i) {
        if (!excluded[i]) {
            targets.push_back(i);
        }
    }
    for (const std::size_t directory : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        const Region region = DirectorySection(edit, directory);
        for (std::size_t i = region.begin; i < region.end && i < edit.Bytes().size(); ++i) {
            targets.push_back(i);
        }
    }
    return targets;
}

// The offsets at which a copy is cut: every boundary of the headers, the
// sections and the tables, and one byte either side.
std::vector<std::size_t> CutPoints(const PeEdit& edit)
{
    std::vector<std::size_t> points{0, 1, 2, 0x3C, 0x40, edit.PeHeader(), edit.PeHeader() + 4, edit.Optional(),
                                    edit.SectionTable(), edit.U32(edit.Optional() + 60)};
    for (std::size_t i = 0; i < edit.SectionCount(); ++i) {
        const std::size_t raw = edit.U32(edit.Section(i) + 20);
        points.push_back(edit.Section(i));
        points.push_back(raw);
        points.push_back(raw + edit.U32(edit.Section(i) + 16));
    }
    for (std::size_t d = 0; d < 16; ++d) {
        const std::size_t at = edit.Offset(edit.U32(edit.Directory(d)));
        if (at != PeEdit::kNone) {
            points.push_back(at);
            points.push_back(at + edit.U32(edit.Directory(d) + 4));
        }
    }
    std::vector<std::size_t> cuts;
    for (const std::size_t point : points) {
        for (const std::size_t cut : {point - 1, point, point + 1}) {
            if (point > 0 && cut < edit.Bytes().size()) {
                cuts.push_back(cut);
            }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

struct Field {
    std::string name;
    std::size_t at;
    int width; // 2 or 4
    bool entryPoint = false;
    bool writableDataSize = false; // SizeOfRawData of a writable section
};

std::vector<Field> Fields(const PeEdit& edit)
{
    const std::size_t pe = edit.PeHeader();
    const std::size_t opt = edit.Optional();
    std::vector<Field> fields{
        {"e_lfanew", 0x3C, 4},
        {"Machine", pe + 4, 2},
        {"NumberOfSections", pe + 6, 2},
        {"SizeOfOptionalHeader", pe + 20, 2},
        {"Characteristics", pe + 22, 2},
        {"Magic", opt, 2},
        {"AddressOfEntryPoint", opt + 16, 4, true},
        {"ImageBase", opt + 28, 4},
        {"SectionAlignment", opt + 32, 4},
        {"FileAlignment", opt + 36, 4},
        {"SizeOfImage", opt + 56, 4},
        {"SizeOfHeaders", opt + 60, 4},
        {"DllCharacteristics", opt + 70, 2},
        {"NumberOfRvaAndSizes", opt + 92, 4},
    };
    for (std::size_t d = 0; d < 16; ++d) {
        fields.push_back({Format("Directory%zu.Rva", d), edit.Directory(d), 4});
        fields.push_back({Format("Directory%zu.Size", d), edit.Directory(d) + 4, 4});
    }
    for (std::size_t i = 0; i < edit.SectionCount(); ++i) {
        fields.push_back({Format("Section%zu.VirtualSize", i), edit.Section(i) + 8, 4});
        fields.push_back({Format("Section%zu.VirtualAddress", i), edit.Section(i) + 12, 4});
        const bool writable = (edit.U32(edit.Section(i) + 36) & 0x80000000u) != 0;
        fields.push_back({Format("Section%zu.SizeOfRawData", i), edit.Section(i) + 16, 4, false, writable});
        fields.push_back({Format("Section%zu.PointerToRawData", i), edit.Section(i) + 20, 4});
    }
    const std::size_t exports = edit.ExportDirectory();
    if (exports != PeEdit::kNone) {
        const char* names[] = {"Name", "Base", "NumberOfFunctions", "NumberOfNames", "AddressOfFunctions",
                               "AddressOfNames", "AddressOfNameOrdinals"};
        for (std::size_t i = 0; i < 7; ++i) {
            fields.push_back({Format("Export.%s", names[i]), exports + 12 + 4 * i, 4});
        }
        const std::size_t functions = edit.Offset(edit.U32(exports + 28));
        const std::size_t nameTable = edit.Offset(edit.U32(exports + 32));
        const std::size_t ordinals = edit.Offset(edit.U32(exports + 36));
        if (functions != PeEdit::kNone && nameTable != PeEdit::kNone && ordinals != PeEdit::kNone) {
            fields.push_back({"Export.Function0", functions, 4});
            fields.push_back({"Export.NameRva0", nameTable, 4});
            fields.push_back({"Export.Ordinal0", ordinals, 2});
        }
    }
    const std::size_t imports = edit.Offset(edit.U32(edit.Directory(1)));
    if (imports != PeEdit::kNone) {
        const char* names[] = {"OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name", "FirstThunk"};
        for (std::size_t i = 0; i < 5; ++i) {
            fields.push_back({Format("Import0.%s", names[i]), imports + 4 * i, 4});
        }
        const std::size_t lookup = edit.Offset(edit.U32(imports));
        if (lookup != PeEdit::kNone) {
            fields.push_back({"Import0.Thunk0", lookup, 4});
        }
    }
    const std::size_t tls = edit.Offset(edit.U32(edit.Directory(9)));
    if (tls != PeEdit::kNone) {
        const char* names[] = {"StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex",
                               "AddressOfCallBacks"};
        for (std::size_t i = 0; i < 4; ++i) {
            fields.push_back({Format("Tls.%s", names[i]), tls + 4 * i, 4});
        }
    }
    return fields;
}

bool InCode(const PeEdit& edit, std::uint32_t rva)
{
    const std::size_t section = SectionOf(edit, rva);
    return section != PeEdit::kNone && (edit.U32(edit.Section(section) + 36) & 0x20000000u) != 0;
}

std::vector<std::uint32_t> AbsurdValues(const PeEdit& edit, const Field& field)
{
    const std::uint32_t original = field.width == 2 ? edit.U16(field.at) : edit.U32(field.at);
    const auto size = static_cast<std::uint32_t>(edit.Bytes().size());
    const std::vector<std::uint32_t> values{0,    1,    0x7FFFFFFF,         0x80000000,   0xFFFFFFFF,
                                            0xFFFF, size, original ^ 0x1000u, original * 2, original + 1,
                                            original - 1};
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t value : values) {
        if (field.width == 2) {
            value &= 0xFFFF;
        }
        // An entry point moved to another place in the code: nothing in the
        // file tells that it now starts in the middle of a function.
        if (field.entryPoint && value != 0 && InCode(edit, value)) {
            continue;
        }
        // A writable data section cut to a shorter, aligned size: its tail
        // then reads as zeros, as if the data bytes themselves were changed.
        if (field.writableDataSize && value < original && value != 0 && value % 512 == 0) {
            continue;
        }
        if (value != original && std::find(distinct.begin(), distinct.end(), value) == distinct.end()) {
            distinct.push_back(value);
        }
    }
    return distinct;
}

// Resource trees that loop: a directory entry that leads back to the root or to itself.
std::vector<Mutant> LoopingResources(std::size_t source, const PeEdit& edit)
{
    std::vector<Mutant> mutants;
    const std::size_t root = edit.Offset(edit.U32(edit.Directory(2)));
    if (root == PeEdit::kNone) {
        return mutants;
    }
    const std::size_t firstEntry = root + 16;
    const std::uint32_t child = edit.U32(firstEntry + 4);
    const std::size_t second = root + (child & 0x7FFFFFFFu);
    struct Loop {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    };
    for (const Loop& loop : {Loop{"the first entry leads back to the root", firstEntry + 4, 0x80000000u},
                             Loop{"the second level leads to itself", second + 16 + 4, 0x80000000u | (child & 0x7FFFFFFFu)},
                             Loop{"the second level leads back to the root", second + 16 + 4, 0x80000000u}}) {
        PeEdit copy = edit;
        copy.Put32(loop.at, loop.value);
        mutants.push_back({source, "loop", Format("resource tree: %s", loop.what), copy.Bytes()});
    }
    return mutants;
}

std::vector<Mutant> DeterministicMutants(const std::vector<Source>& sources)
{
    std::vector<Mutant> mutants;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (Mutant& loop : LoopingResources(s, sources[s].original)) {
            mutants.push_back(std::move(loop));
        }
    }
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const PeEdit& edit = sources[s].original;
        for (const std::size_t cut : CutPoints(edit)) {
            PeEdit copy = edit;
            copy.Bytes().resize(cut);
            mutants.push_back({s, "truncate", Format("cut at %zu", cut), copy.Bytes()});
        }
        for (const Field& field : Fields(edit)) {
            for (const std::uint32_t value : AbsurdValues(edit, field)) {
                PeEdit copy = edit;
                if (field.width == 2) {
                    copy.Put16(field.at, static_cast<std::uint16_t>(value));
                } else {
                    copy.Put32(field.at, value);
                }
                mutants.push_back({s, "field", Format("%s = 0x%08X", field.name.c_str(), value), copy.Bytes()});
            }
        }
    }
    return mutants;
}

Mutant RandomFlips(const std::vector<Source>& sources, const std::vector<std::vector<std::size_t>>& targets,
                   std::mt19937& random)
{
    Mutant mutant;
    mutant.source = std::uniform_int_distribution<std::size_t>(0, sources.size() - 1)(random);
    PeEdit copy = sources[mutant.source].original;
    const auto& where = targets[mutant.source];
    const int flips = std::uniform_int_distribution<int>(0, 3)(random) == 0
                          ? std::uniform_int_distribution<int>(2, 16)(random)
                          : 1;
    mutant.kind = flips == 1 ? "flip" : "flips";
    for (int i = 0; i < flips; ++i) {
        const std::size_t at = where[std::uniform_int_distribution<std::size_t>(0, where.size() - 1)(random)];
        const int bit = std::uniform_int_distribution<int>(0, 7)(random);
        copy.Bytes()[at] = static_cast<std::uint8_t>(copy.Bytes()[at] ^ (1u << bit));
        mutant.description += Format(i == 0 ? "bit %d at %zu" : ", bit %d at %zu", bit, at);
    }
    mutant.bytes = copy.Bytes();
    return mutant;
}

struct Options {
    std::size_t mutants = 400;
    unsigned seed = 1;
    bool verbose = false;
};

int ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--mutants" || arg == "--seed") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value == 0 || value > 1000000) {
                std::fprintf(stderr, "field_loader_mutation: %s needs a number from 1 to 1000000\n", arg.data());
                return 2;
            }
            if (arg == "--mutants") {
                options.mutants = value;
            } else {
                options.seed = static_cast<unsigned>(value);
            }
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            std::fprintf(stderr, "usage: field_loader_mutation [--mutants N] [--seed S] [--verbose]\n");
            return 2;
        }
    }
    return 0;
}

// The first issue that says the load fails, or null.
const ImageIssue* LoadFailure(const LibraryImageReport& report)
{
    for (const ImageIssue& issue : report.issues) {
        if (issue.loadFails) {
            return &issue;
        }
    }
    return nullptr;
}

// A copy the check refuses: when wine loads it with every entry and the line
// then opens with it, the refusal must follow a rule in which Windows is
// stricter than wine; any other refusal is a false alarm.
void JudgeRefusal(const LibraryImageReport& report, const Source& source, const std::vector<std::uint8_t>& bytes,
                  const std::string& path, const std::vector<const char*>& entries, const LoadProbeOptions& probeOptions,
                  LineFolder& line, Figures& figures)
{
    const LoadProbeResult probe = ProbeLibraryLoad(path, entries, probeOptions);
    if (probe.outcome != LoadProbeOutcome::Loaded || !probe.missingEntries.empty()) {
        return;
    }
    ++figures.refusedButLoads;
    if (!line.Opens(source.file, bytes)) {
        return;
    }
    ++figures.refusedButOpens;
    const ImageIssue* failure = LoadFailure(report);
    const std::string what = failure != nullptr ? failure->what
                             : report.issues.empty() ? "an entry point is called missing"
                                                     : report.issues.front().what;
    for (std::size_t rule = 0; rule < kStricterThanWine.size(); ++rule) {
        if (failure != nullptr && what.find(kStricterThanWine[rule].fault) != std::string::npos) {
            ++figures.byWindowsRule;
            ++figures.perRule[rule];
            return;
        }
    }
    ++figures.falseAlarms;
    std::printf("FALSE ALARM: %s: the check says %s; wine loads it and the line opens\n", g_current.c_str(), what.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int usage = ParseOptions(argc, argv, options); usage != 0) {
        return usage;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(NameTheCrash);
    SetEnvironmentVariableA("KOVRANE_SIM_ABSENT", nullptr);
    const std::string bus = Format("kovrane-mutation-%lu", GetCurrentProcessId());
    SetEnvironmentVariableA("KOVRANE_SIM_BUS", bus.c_str());

    // The work folder: the intact hub and a copy of the host console, whose
    // load probe finds the hub beside it as a host finds its libraries.
    const std::string work = ProgramDirectory() + Format("\\mutation-%lu", GetCurrentProcessId());
    const std::string mutants = work + "\\m";
    const std::string host = work + "\\kovrane-host.exe";
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA(mutants.c_str(), nullptr);
    if (!CopyFileA((ProgramDirectory() + "\\kovrane-host.exe").c_str(), host.c_str(), FALSE) ||
        !CopyFileA((StandInDirectory() + "\\simhub.dll").c_str(), (work + "\\simhub.dll").c_str(), FALSE)) {
        std::fprintf(stderr, "field_loader_mutation: cannot prepare %s\n", work.c_str());
        return 1;
    }

    std::vector<Source> sources;
    for (const char* file : {"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL", "simhub.dll"}) {
        Source source{file, PeEdit::Load(StandInDirectory() + "\\" + file), {}};
        const PeImage image = ReadPeImage(source.original.Bytes());
        if (image.damage != PeDamage::None || !image.exportDamage.empty()) {
            std::fprintf(stderr, "field_loader_mutation: the stand-in %s does not read as intact\n", file);
            return 1;
        }
        source.entries = image.exports.names;
        sources.push_back(std::move(source));
    }
    const std::vector<std::string> standIns{"vcinpl.dll", "Xat11reg.dll", "VCI11UN6.DLL", "simhub.dll"};
    std::vector<bool> markedStandIn;
    for (const std::string& file : standIns) {
        markedStandIn.push_back(ReadPeFile(StandInDirectory() + "\\" + file).standIn);
    }
    LineFolder line{work + "\\l"};
    if (!line.Prepare(standIns)) {
        std::fprintf(stderr, "field_loader_mutation: cannot prepare %s\n", line.folder.c_str());
        return 1;
    }
    std::vector<std::vector<std::size_t>> targets;
    for (const Source& source : sources) {
        targets.push_back(FlipTargets(source.original));
    }

    // The deterministic mutants all at full size; at a smaller size the
    // looping resources and an even sample of the rest, with random bit
    // flips making up the other half.
    std::vector<Mutant> fixed = DeterministicMutants(sources);
    const std::size_t loops = static_cast<std::size_t>(
        std::count_if(fixed.begin(), fixed.end(), [](const Mutant& m) { return m.kind == "loop"; }));
    std::vector<std::size_t> chosen;
    const std::size_t fixedCount =
        std::max(std::min(loops, options.mutants), options.mutants >= 2 * fixed.size() ? fixed.size() : options.mutants / 2);
    for (std::size_t i = 0; i < fixedCount && i < loops; ++i) {
        chosen.push_back(i);
    }
    for (std::size_t i = chosen.size(); i < fixedCount; ++i) {
        chosen.push_back(loops + (i - loops) * (fixed.size() - loops) / (fixedCount - loops));
    }
    std::mt19937 random(options.seed);

    LoaderSearchContext context = SystemSearchContext(work, "");
    context.currentFolder.clear();
    context.pathFolders.clear();
    LoadProbeOptions probeOptions;
    probeOptions.probeProgram = host;
    probeOptions.timeoutMs = kProbeTimeoutMs;

    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        while (!finished) {
            const ULONGLONG started = g_checkStarted;
            if (started != 0 && GetTickCount64() - started > kHangMs) {
                std::fprintf(stderr, "HANG: the check of %s did not end within %lu ms\n", g_current.c_str(), kHangMs);
                std::fflush(stderr);
                ExitProcess(1);
            }
            Sleep(100);
        }
    });

    Figures figures;
    std::vector<std::size_t> byKind(5, 0);
    const char* kinds[] = {"flip", "flips", "truncate", "field", "loop"};
    const ULONGLONG runStarted = GetTickCount64();
    for (std::size_t n = 0; n < options.mutants; ++n) {
        const Mutant mutant = n < chosen.size() ? fixed[chosen[n]] : RandomFlips(sources, targets, random);
        const Source& source = sources[mutant.source];
        for (std::size_t k = 0; k < 5; ++k) {
            byKind[k] += mutant.kind == kinds[k] ? 1 : 0;
        }
        const std::string path = mutants + "\\" + source.file;
        if (!PeEdit(mutant.bytes).Save(path)) {
            std::fprintf(stderr, "field_loader_mutation: cannot write %s\n", path.c_str());
            finished = true;
            watchdog.join();
            return 1;
        }
        g_current = Format("%s (%s: %s)", source.file, mutant.kind.c_str(), mutant.description.c_str());
        std::vector<const char*> entries;
        for (const std::string& entry : source.entries) {
            entries.push_back(entry.c_str());
        }
        const ULONGLONG checkStarted = GetTickCount64();
        g_checkStarted = checkStarted;
        // The doctor's own reader must come through it too, and still name a
        // damaged stand-in as the stand-in it is.
        const PeFile file = ReadPeFile(path);
        const LibraryImageReport report = CheckLibraryImage(path, context, entries);
        g_checkStarted = 0;
        figures.slowestCheckMs = std::max(figures.slowestCheckMs, GetTickCount64() - checkStarted);
        ++figures.mutants;
        if (markedStandIn[mutant.source] && !file.standIn && file.status != PeStatus::NotPe) {
            ++figures.standInUnnamed;
            std::printf("STAND-IN UNNAMED: %s\n", g_current.c_str());
        }
        if (!report.loads || !report.missingEntries.empty()) {
            ++figures.refused;
            JudgeRefusal(report, source, mutant.bytes, path, entries, probeOptions, line, figures);
            continue;
        }
        ++figures.loadable;
        const bool healthy = report.issues.empty();
        figures.healthy += healthy ? 1 : 0;
        const LoadProbeResult probe = ProbeLibraryLoad(path, entries, probeOptions);
        if (probe.outcome == LoadProbeOutcome::NotStarted) {
            ++figures.probeFailures;
            std::fprintf(stderr, "the load probe could not run: %s\n", probe.text.c_str());
            continue;
        }
        if (probe.outcome == LoadProbeOutcome::Loaded && probe.missingEntries.empty()) {
            ++figures.probedLoaded;
            if (options.verbose) {
                std::printf("loadable, and loaded: %s\n", g_current.c_str());
            }
            continue;
        }
        ++figures.falseLoadable;
        figures.falseHealthy += healthy ? 1 : 0;
        std::printf("FALSE LOADABLE: %s: the check found %s; the probe: %s\n", g_current.c_str(),
                    healthy ? "no fault" : report.issues.front().what.c_str(), probe.text.c_str());
    }
    finished = true;
    watchdog.join();
    const ULONGLONG elapsed = GetTickCount64() - runStarted;

    for (const Source& source : sources) {
        DeleteFileA((mutants + "\\" + source.file).c_str());
    }
    RemoveDirectoryA(mutants.c_str());
    line.Remove(standIns);
    DeleteFileA(host.c_str());
    DeleteFileA((work + "\\simhub.dll").c_str());
    RemoveDirectoryA(work.c_str());

    std::printf("mutation run of the library check, seed %u\n", options.seed);
    std::printf("  mutants          %zu (bit flips %zu, multiple flips %zu, truncations %zu, absurd fields %zu, "
                "looping resources %zu)\n",
                figures.mutants, byKind[0], byKind[1], byKind[2], byKind[3], byKind[4]);
    std::printf("  deterministic    %zu of %zu (the rest random bit flips)\n", chosen.size(), fixed.size());
    std::printf("  refused by the check            %zu\n", figures.refused);
    std::printf("  called loadable, entries present %zu\n", figures.loadable);
    std::printf("  of those loaded in the probe     %zu\n", figures.probedLoaded);
    std::printf("  of those with no issue (healthy) %zu\n", figures.healthy);
    std::printf("  false loadable verdicts          %zu (false \"healthy\" %zu)\n", figures.falseLoadable,
                figures.falseHealthy);
    std::printf("  refused, but wine loads it       %zu\n", figures.refusedButLoads);
    std::printf("  of those, the line then opens    %zu\n", figures.refusedButOpens);
    std::printf("  of those, by a stricter Windows rule %zu, false alarms %zu\n", figures.byWindowsRule,
                figures.falseAlarms);
    for (std::size_t rule = 0; rule < kStricterThanWine.size(); ++rule) {
        if (figures.perRule[rule] > 0) {
            std::printf("    %5zu  %.*s\n", figures.perRule[rule], static_cast<int>(kStricterThanWine[rule].fault.size()),
                        kStricterThanWine[rule].fault.data());
        }
    }
    std::printf("  damaged stand-ins not named as stand-ins %zu\n", figures.standInUnnamed);
    std::printf("  crashes 0, hangs 0 (slowest check %llu ms)\n", static_cast<unsigned long long>(figures.slowestCheckMs));
    std::printf("  time             %.1f s\n", static_cast<double>(elapsed) / 1000.0);
    return figures.falseHealthy == 0 && figures.probeFailures == 0 && figures.falseAlarms == 0 &&
                   figures.standInUnnamed == 0
               ? 0
               : 1;
}
