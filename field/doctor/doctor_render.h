// The doctor's one renderer: the report as text for the console and as JSON
// (one object per finding, plus the prediction and the open). The support
// report (doctor_support_report.h) puts the text into its file.
#pragma once

#include <string>

#include "field/doctor/doctor_report.h"

// Sections, then one line per finding ("error: SUBJECT: FOUND; fix: FIX",
// with the .reg text of a registry fix under it), then the verdict.
std::string RenderDoctorText(const DoctorReport& report);
std::string RenderDoctorJson(const DoctorReport& report);
// The last line of the text report.
std::string DoctorVerdict(const DoctorReport& report);
