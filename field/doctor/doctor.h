// kovrane-host doctor: what the driver will load, read and do at its next
// CANOpen, found without opening a line and without running vendor code.
// Libraries are read as files; the Windows registry is read by the driver's
// own rules. With --load, and with a bit rate to open at, vendor code runs,
// each time in a child process with a time limit: the libraries are loaded
// for real, and the line is opened once and what the driver did compared
// with what it predicted.
//
// The doctor is a list of checks (doctor_checks.h), run in order; each gives
// finding records (doctor_finding.h) into the report (doctor_report.h), and
// one renderer prints them (doctor_render.h).
#pragma once

#include "field/doctor/doctor_report.h"

DoctorReport RunDoctor(const DoctorOptions& options);
