#pragma once
#include <string>

// printf into a string of whatever length the text needs; the compiler checks the arguments
// against the format.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
