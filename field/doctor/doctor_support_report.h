// The support report that doctor --report FILE writes: everything in one place
// for the people who service the driver.
#pragma once

#include <string>

#include "field/doctor/doctor_report.h"

// Its head: the notice below; the date and time; the tool's version and
// command line; the account and the machine's name. Then the text report; the
// Windows version and the bitness of system and process; PATH; every file
// examined with its version, size, time stamp and SHA-256; the driver's
// registry keys as .reg text; and, after an open, the trace of that open.
std::string RenderSupportReport(const DoctorReport& report);

// The report's second line; --report says it on the console too.
inline constexpr char kSupportReportNotice[] =
    "This report holds PATH and the names of folders and files on this PC, which may name people and "
    "projects: read it before you send it.";
