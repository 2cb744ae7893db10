// The words of a line that a tool reads: runs of characters between blanks
// (space, tab, carriage return, line feed).
#pragma once

#include <string_view>

bool IsBlank(char c);

// The next word of text, taken off its front with the blanks before it; empty
// when only blanks are left.
std::string_view NextWord(std::string_view& text);
