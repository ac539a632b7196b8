#pragma once
#include <string>
#include <vector>

#include "foundation/StatusLog.h"

namespace testsupport {

// A status log's lines without their time stamps ("%I:%M:%S %p  %m/%d/%Y  "), oldest first.
std::vector<std::string> StatusLines(const CStatusLog& log);
bool HasStatusLine(const CStatusLog& log, const std::string& text);

} // namespace testsupport
