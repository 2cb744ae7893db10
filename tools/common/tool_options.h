// Command-line helpers of the simulation tools: a strict number option with
// a clear message when its value is wrong.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/number_text.h"

// Takes argv[i + 1] as the value of option argv[i]; on success advances i.
// Prints "error: OPTION ..." to standard error and returns false otherwise.
bool TakeNumberOption(int argc, char** argv, int& i, NumberBase base, std::uint32_t min, std::uint32_t max,
                      std::uint32_t& value);
// Takes argv[i + 1] as a text value.
bool TakeTextOption(int argc, char** argv, int& i, const char*& value);

// Every tool answers --version with its name and the version of the package.
bool IsVersionOption(std::string_view arg);
void PrintToolVersion(const char* program);
