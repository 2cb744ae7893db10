// Whether the Windows loader would load one library file, judged from the file
// alone: the one call through which the libraries check learns about an image
// and what it depends on.
#pragma once

#include <string>

#include "field/host/doctor_context.h"

// path: the file the driver's LoadLibraryA would take; name: the name the
// driver loads it by.
LibraryImage JudgeLibraryImage(const std::string& path, const std::string& name);
