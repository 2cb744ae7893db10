// The support report that doctor --report FILE writes: everything in one place
// for the people who service the driver.
#pragma once

#include <string>

#include "field/doctor/doctor_report.h"

// The text report; the Windows version and the bitness of system and process;
// PATH; every file examined with its version; the driver's registry keys as
// .reg text; and, after an open, the trace of that open.
std::string RenderSupportReport(const DoctorReport& report);
