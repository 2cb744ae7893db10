// The doctor's one renderer: the report as text for the console, as JSON
// (one object per finding, plus the prediction and the open), and the support
// report file that puts everything in one place.
#pragma once

#include <string>

#include "field/host/doctor.h"

// Sections, then one line per finding ("error: SUBJECT: FOUND; fix: FIX",
// with the .reg text of a registry fix under it), then the verdict.
std::string RenderDoctorText(const DoctorReport& report);
std::string RenderDoctorJson(const DoctorReport& report);
// The text report; Windows version and bitness; PATH; every file examined
// with its version; the driver's registry keys as .reg text; the trace of
// the open.
std::string RenderSupportReport(const DoctorReport& report);
// The last line of the text report.
std::string DoctorVerdict(const DoctorReport& report);
