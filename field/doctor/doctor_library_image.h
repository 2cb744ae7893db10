// Whether the Windows loader would load one library file and what the driver
// finds in it: the one call through which the libraries check learns about an
// image, its dependencies and its entry points. The image and its tree of
// dependencies are judged from the files (library_image_check.h). The load
// probe (--load) is a check of its own, after these (doctor_probe_check.cpp):
// what the files say stands as it is.
#pragma once

#include <span>
#include <string>

#include "field/doctor/doctor_context.h"

struct ImageQuestion {
    std::string path;                       // the file the driver's LoadLibraryA would take
    std::string name;                       // the name the driver loads it by
    std::span<const char* const> entries;   // the entry points the driver looks up in it
    const DoctorOptions* options = nullptr; // the search context and --load
};

LibraryImage JudgeLibraryImage(const ImageQuestion& question);
