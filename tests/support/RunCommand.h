#pragma once
#include <string>

namespace testsupport {

// Runs a shell command of the test (never of the product) with its standard error joined to its
// output; the output, and whether it ended with status 0.
bool RunCommand(const std::string& command, std::string& output);

} // namespace testsupport
