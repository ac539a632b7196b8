/*
 * Reads a status log's ring directly, oldest first, and cuts off each line's 25-byte time stamp;
 * HasStatusLine looks for a whole-line match.
 */
#include "support/StatusLines.h"

#include <algorithm>

namespace testsupport {

std::vector<std::string> StatusLines(const CStatusLog& log) {
    constexpr std::size_t kStampLength = 25;
    std::vector<std::string> lines;
    // The newest line sits at m_nLastStatusLine, so starting one past it gives the oldest first:
    // with a ring of 4 and last 1, the order is 2, 3, 0, 1. Empty slots are skipped.
    for (int i = 1; i <= CStatusLog::kStatusRingSize; ++i) {
        const std::string& line =
            log.m_StatusLines[static_cast<std::size_t>((log.m_nLastStatusLine + i) % CStatusLog::kStatusRingSize)];
        if (!line.empty())
            lines.push_back(line.substr(kStampLength));
    }
    return lines;
}

bool HasStatusLine(const CStatusLog& log, const std::string& text) {
    const std::vector<std::string> lines = StatusLines(log);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace testsupport
