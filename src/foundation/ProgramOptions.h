#pragma once
#include <string>

// The version every program of the station gives.
inline constexpr const char* kVersionText = "Version 12.568";

// What a program of the station answers before it does anything else. Options come first: they
// end at the first word that is not one (a lone "-" is a word) and at "--", which ends them and is
// no operand itself. "--help" prints `usage` on standard output, "--version" the program and its
// version, and either means the program ends with 0 having made nothing; both are answered
// wherever they stand before a "--". Any other option prints `usage` on standard error and means
// it ends with 2. The exit code, or -1 when the program goes on.
int AnswerProgramOptions(int argc, const char* const* argv, const char* program, const std::string& usage);

// Only --help and --version, for a program whose toolkit takes options of its own first
// (RefuseUnknownOptions then looks at what the toolkit left).
int AnswerHelpOrVersion(int argc, const char* const* argv, const char* program, const std::string& usage);
int RefuseUnknownOptions(int argc, const char* const* argv, const char* program, const std::string& usage);

// The index in argv of the first operand: past the options and past a "--" that ends them; argc
// when there is none.
int FirstOperand(int argc, const char* const* argv);
