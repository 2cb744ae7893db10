// JudgeLibraryImage: one library file judged by the loader's image check and,
// with --load, the load probe.
#include "field/doctor/doctor_library_image.h"

#include <array>
#include <cstdio>

#include "field/loader/file_paths.h"
#include "field/loader/library_image_check.h"

namespace {

Severity SeverityOf(const ImageIssue& issue)
{
    if (issue.loadFails || issue.windowsError != 0 || issue.problem == ImageProblem::NotDll) {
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
    const std::string sim = JoinPath(FolderOf(ProgramFolder()), "sim");
    for (const ImageIssue& issue : report.issues) {
        Finding finding{SeverityOf(issue), issue.file, issue.what, issue.fix, {}};
        if (image.file.standIn && lstrcmpiA(issue.file.c_str(), question.path.c_str()) == 0 &&
            issue.problem != ImageProblem::TooDeep) {
            // A damaged copy of a stand-in is no vendor library to reinstall.
            finding.found = "this damaged copy of KOVRANE's simulation stand-in of " + image.file.standInOf +
                            ": " + finding.found;
            finding.fix = "copy the intact stand-in " + JoinPath(sim, FileNameOf(question.path)) + " over " +
                          question.path + ", or remove it and install the vendor's " + FileNameOf(question.name);
        }
        image.findings.push_back(std::move(finding));
        // A program where the library should be: the driver cannot use it,
        // whatever its exports say.
        if (issue.problem == ImageProblem::NotDll && issue.chain.size() == 1) {
            image.loadable = false;
        }
    }
    for (const ResolvedLibrary& library : report.dependencies) {
        image.dependencies.push_back(library.name + ": " + (library.path.empty() ? "(the system's API set)" : library.path));
    }
    return image;
}
