// The doctor's checks, in the order they run. Each reads what the earlier
// ones put into the context, adds its report section and gives its findings.
// The registry chain runs before the libraries: "VCIDLL" names the board
// library that the libraries check looks at.
#pragma once

#include <array>

#include "field/doctor/doctor_context.h"

using DoctorCheck = Findings (*)(DoctorContext& context);

Findings CheckDriverFile(DoctorContext& context);      // doctor_driver_check.cpp
Findings CheckRegistryChain(DoctorContext& context);   // doctor_registry_check.cpp
Findings CheckLibraries(DoctorContext& context);       // doctor_library_check.cpp
Findings CheckStandInMixing(DoctorContext& context);   // doctor_standin_check.cpp
Findings CheckPrediction(DoctorContext& context);      // doctor_prediction_check.cpp
Findings CheckOpen(DoctorContext& context);            // doctor_open_check.cpp
Findings CheckLoadProbe(DoctorContext& context);       // doctor_probe_check.cpp

inline constexpr std::array<DoctorCheck, 7> kDoctorChecks{
    CheckDriverFile, CheckRegistryChain, CheckLibraries, CheckStandInMixing, CheckPrediction, CheckOpen,
    CheckLoadProbe,
};

// The load probe of every vendor library found (doctor_probe_check.cpp), once
// per run: with --load, and after an open that failed, since vendor code has
// run by then. Its findings are its own (their text begins with
// kProbeFindingStart); what the files said stands as it is.
Findings ProbeLibraries(DoctorContext& context);
inline constexpr char kProbeFindingStart[] = "loaded in a child process: ";
