// RunDoctor: the checks of doctor_checks.h run in order on one context, and the
// report they make.
#include "field/doctor/doctor.h"

#include <utility>

#include "field/doctor/doctor_checks.h"

DoctorReport RunDoctor(const DoctorOptions& options)
{
    DoctorReport report;
    DoctorContext context{options, options.views.open != nullptr ? options.views : SystemRegistryViews(), report,
                          {}, {}, {}, {}, {}, false};
    for (const DoctorCheck check : kDoctorChecks) {
        Findings found = check(context);
        for (Finding& finding : found) {
            report.findings.push_back(std::move(finding));
        }
    }
    FreeDriverLibrary(context.driver);
    return report;
}
