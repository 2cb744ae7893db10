// The load probe: each vendor library that the search found, loaded for real
// in a child process of its own with a time limit (field/loader/load_probe.h).
// It runs with --load, and after an open that failed: vendor code has run by
// then, so a load that refuses, crashes or hangs in its start-up code is the
// likely cause, and only a real load sees it.
//
// What the files said stands as it is: the probe adds findings of its own
// (their text begins with kProbeFindingStart) where its answer differs from
// that of the files, so the doctor gives the same findings with and without
// --load, plus the probe's.
#include <algorithm>
#include <array>

#include "field/doctor/doctor_checks.h"
#include "field/loader/file_paths.h"
#include "field/loader/load_probe.h"

namespace {

// What it means for the next CANOpen that the driver cannot load a library of
// that role.
const char* WithoutIt(LibraryRole role)
{
    switch (role) {
    case LibraryRole::Channel:
        return "the driver cannot load it and takes the board path";
    case LibraryRole::HwRegistry:
        return "the driver cannot load it and reads the tool suite's profile";
    case LibraryRole::Board:
        return "the driver cannot load it, and CANOpen on the board path returns 0";
    }
    return "";
}

std::string ReinstallFix(const std::string& file, const char* then)
{
    return "reinstall " + file + " from the driver package it came with, " + then;
}

// The probe's own finding about one library, if its answer differs from what
// the files said (or it could not be asked).
void Judge(const DoctorContext& context, const LibraryState& library, const LoadProbeResult& probe,
           Findings& findings)
{
    const std::string& path = library.search.found;
    const std::string file = FileNameOf(path);
    const std::string seconds = std::to_string(context.options.timeLimitMs / 1000) + " s";
    switch (probe.outcome) {
    case LoadProbeOutcome::Loaded:
        if (!library.loadable) {
            findings.push_back({Severity::note, path,
                                kProbeFindingStart + std::string("this system's loader loads it, although the check "
                                                                 "of its files found that Windows refuses it"),
                                "", {}});
        } else {
            for (const std::string& entry : probe.missingEntries) {
                if (std::find(library.image.missingEntries.begin(), library.image.missingEntries.end(), entry) ==
                    library.image.missingEntries.end()) {
                    findings.push_back({Severity::warning, path,
                                        kProbeFindingStart + std::string("GetProcAddress finds no ") + entry +
                                            ", which its export table lists",
                                        ReinstallFix(file, "then run kovrane-host doctor --load again"), {}});
                }
            }
        }
        return;
    case LoadProbeOutcome::Refused:
        if (!library.loadable) {
            findings.push_back({Severity::note, path,
                                kProbeFindingStart + std::string("it fails to load, as the check of its files "
                                                                 "found: ") + probe.text,
                                "", {}});
        } else if (probe.windowsError == ERROR_DLL_INIT_FAILED) {
            findings.push_back({Severity::error, path,
                                kProbeFindingStart + std::string("its start-up code refused to load (Windows error "
                                                                 "1114), a start-up refusal that the check of its "
                                                                 "files cannot see: ") +
                                    WithoutIt(library.role),
                                "the start-up code of " + file +
                                    " refuses when the driver or the board it needs is not ready: connect the board, " +
                                    ReinstallFix(file, "and run kovrane-host doctor --load again"),
                                {}});
        } else {
            findings.push_back({Severity::error, path,
                                kProbeFindingStart + probe.text + ", although the check of its files found that it "
                                                                  "loads: " + WithoutIt(library.role),
                                ReinstallFix(file, "then send the doctor's --report file to support"), {}});
        }
        return;
    case LoadProbeOutcome::TimedOut:
        findings.push_back({Severity::error, path,
                            kProbeFindingStart + std::string("loading it did not end within ") + seconds +
                                ": its start-up code hangs, and so does every CANOpen that loads it",
                            "the start-up code of " + file +
                                " waits for the driver or the board it needs: connect the board, " +
                                ReinstallFix(file, "and run kovrane-host doctor --load again"),
                            {}});
        return;
    case LoadProbeOutcome::Crashed:
        findings.push_back({Severity::error, path, kProbeFindingStart + probe.text + ": " + WithoutIt(library.role),
                            ReinstallFix(file, "then send the doctor's --report file to support"), {}});
        return;
    case LoadProbeOutcome::NotStarted:
        findings.push_back({Severity::warning, path, kProbeFindingStart + std::string("the probe did not start: ") +
                                                         probe.text,
                            "run kovrane-host.exe from the package's bin folder, where the probe program is", {}});
        return;
    }
}

std::string ProbeLine(const LoadProbeResult& probe)
{
    switch (probe.outcome) {
    case LoadProbeOutcome::Loaded:
        return probe.missingEntries.empty() ? "it loads"
                                            : "it loads; GetProcAddress finds no " + JoinList(probe.missingEntries, ", ");
    case LoadProbeOutcome::NotStarted:
        return "not probed: " + probe.text;
    default:
        return probe.text;
    }
}

} // namespace

Findings ProbeLibraries(DoctorContext& context)
{
    Findings findings;
    if (context.probed) {
        return findings;
    }
    context.probed = true;
    context.Section("loaded in a child process each, up to " + std::to_string(context.options.timeLimitMs / 1000) +
                    " s");
    LoadProbeOptions options;
    options.probeProgram = context.options.probeProgram;
    options.dllDirectory = context.options.dllDir;
    options.timeoutMs = context.options.timeLimitMs;
    int probed = 0;
    for (const LibraryState* library : {&context.channel, &context.hwRegistry, &context.board}) {
        if (library->search.found.empty() || !library->search.folders.empty()) {
            continue;
        }
        const std::vector<const char*> entries = LookedUp(library->role);
        const LoadProbeResult probe = ProbeLibraryLoad(library->search.found, entries, options);
        context.Line("  %s %s: %s", RoleName(library->role), library->search.found.c_str(), ProbeLine(probe).c_str());
        Judge(context, *library, probe, findings);
        ++probed;
    }
    if (probed == 0) {
        context.Line("  no vendor library is found to load");
    }
    return findings;
}

Findings CheckLoadProbe(DoctorContext& context)
{
    return context.options.load ? ProbeLibraries(context) : Findings{};
}
