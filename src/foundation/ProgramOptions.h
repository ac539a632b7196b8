#pragma once
#include <string>

// The version every program of the station gives.
inline constexpr const char* kVersionText = "Version 12.568";

// What a program of the station answers before it does anything else. "--help" prints `usage`
// on standard output, "--version" the program and its version, and either means the program
// ends with 0 having made nothing. A word that starts with '-' and is neither (a lone "-" is a
// word) prints `usage` on standard error and means it ends with 2. The exit code, or -1 when the
// program goes on.
int AnswerProgramOptions(int argc, const char* const* argv, const char* program, const std::string& usage);

// Only --help and --version, for a program whose toolkit takes options of its own first
// (RefuseUnknownOptions then looks at what the toolkit left).
int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program, const std::string& usage);
int RefuseUnknownOptions(int argc, const char* const* argv, const char* program, const std::string& usage);
