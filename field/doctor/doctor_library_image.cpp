// JudgeLibraryImage: one library file judged by the loader's image check and,
// with --load, the load probe.
#include "field/doctor/doctor_library_image.h"

#include <array>
#include <cstdio>

#include "field/loader/library_image_check.h"
#include "field/loader/load_probe.h"

namespace {

Severity SeverityOf(const ImageIssue& issue)
{
    if (issue.loadFails || issue.windowsError != 0) {
        return Severity::error;
    }
    return issue.problem == ImageProblem::TooDeep ? Severity::note : Severity::warning;
}

// The probe's answer, when it differs from what the files said.
void TakeProbe(const ImageQuestion& question, LibraryImage& image)
{
    LoadProbeOptions probe;
    probe.probeProgram = question.options->probeProgram;
    probe.dllDirectory = question.options->dllDir;
    const LoadProbeResult result = ProbeLibraryLoad(question.path, question.entries, probe);
    image.probed = true;
    const std::string loaded = "loaded in a child process (--load): ";
    switch (result.outcome) {
    case LoadProbeOutcome::Loaded:
        image.missingEntries = result.missingEntries;
        if (!image.loadable) {
            image.findings.push_back({Severity::note, question.path,
                                      loaded + "it loads, although the check of its files found it would not",
                                      "", {}});
        }
        image.loadable = true;
        return;
    case LoadProbeOutcome::Refused:
    case LoadProbeOutcome::Crashed:
    case LoadProbeOutcome::TimedOut:
        image.loadable = false;
        image.findings.push_back({Severity::error, question.path, loaded + result.text,
                                  "reinstall the vendor's " + question.name + " and the driver package it belongs to",
                                  {}});
        return;
    case LoadProbeOutcome::NotStarted:
        image.findings.push_back({Severity::warning, question.path, "the load probe did not start: " + result.text,
                                  "run the doctor from the package's bin folder", {}});
        return;
    }
}

} // namespace

LibraryImage JudgeLibraryImage(const ImageQuestion& question)
{
    LibraryImage image;
    image.file = ReadPeFile(question.path);
    const LoaderSearchContext search =
        SystemSearchContext(question.options->hostDir, question.options->dllDir);
    const LibraryImageReport report = CheckLibraryImage(question.path, search, question.entries);
    image.loadable = report.loads && report.kind == LibraryFileKind::File;
    image.missingEntries = report.missingEntries;
    for (const ImageIssue& issue : report.issues) {
        image.findings.push_back({SeverityOf(issue), issue.file, issue.what, issue.fix, {}});
    }
    for (const ResolvedLibrary& library : report.dependencies) {
        image.dependencies.push_back(library.name + ": " + (library.path.empty() ? "(the system's API set)" : library.path));
    }
    if (question.options->load) {
        TakeProbe(question, image);
    }
    return image;
}
