// kovrane-node --check: what the node makes of EDS and DCF files, without a
// bus. For each file every deviation from CiA 306 that the node takes (a
// warning, or an error in the strict reading) and the fault that refuses the
// file (an error), each with its line, its section, what CiA 306 asks and
// what the node takes; as text for a person or as JSON for other tools.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canopen/eds_reader.h"

enum class FindingSeverity { Warning, Error };

struct CheckFinding {
    FindingSeverity severity = FindingSeverity::Warning;
    EdsDeviationKind kind = EdsDeviationKind::None;
    unsigned line = 0;
    std::string section;
    std::string found;
    std::string asks;  // empty for a fault of no CiA 306 rule
    std::string takes;
};

struct CheckedFile {
    std::string file;
    std::vector<CheckFinding> findings; // in the order the reader met them; an error last
    bool served = false;                // a device starts from the file
};

// Checks the text of a file as the node reads it for a device of the
// node-id (the file's values with $NODEID take it).
CheckedFile CheckDescriptionText(const std::string& file, std::string_view text, EdsReading reading,
                                 std::uint8_t nodeId);
// Reads the file first; one that cannot be read is an error.
CheckedFile CheckDescriptionFile(const std::string& path, EdsReading reading, std::uint8_t nodeId);

// The findings of a file as lines: "FILE: warning: line 4, section [S]: ..."
// with what CiA 306 asks and what the node takes below, and a last line that
// says whether the node serves the file.
std::string CheckReportText(const CheckedFile& checked);
// {"files": [{"file": ..., "served": ..., "findings": [{"severity", "deviation",
// "line", "section", "found", "asks", "takes"}]}]}
std::string CheckReportJson(std::span<const CheckedFile> checked);

// The exit status of --check: 0 with warnings only, 1 with an error.
int CheckExitStatus(std::span<const CheckedFile> checked);
