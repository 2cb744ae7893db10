// JudgeLibraryImage: one library file judged by the loader's image check and,
// with --load, the load probe.
#include "field/doctor/doctor_library_image.h"

#include <array>
#include <cstdio>

#include "field/loader/library_image_check.h"

namespace {

Severity SeverityOf(const ImageIssue& issue)
{
    if (issue.loadFails || issue.windowsError != 0) {
        return Severity::error;
    }
    return issue.problem == ImageProblem::TooDeep ? Severity::note : Severity::warning;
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
    return image;
}
