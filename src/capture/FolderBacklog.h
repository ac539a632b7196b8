#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capture/FolderChoice.h"

struct tagSCAN_TWICE_FILES;

// Whether a watched folder keeps up with what comes: one line when its oldest file ready to be read
// (unchanged for more scans than the minimum, not taken) has waited more than kBehindMs since it
// became ready, and no more until no ready file has waited that long. While the choice takes no
// file at all (capture off, the wire file not open) nothing waits.
class CFolderBacklog {
public:
    static constexpr std::uint64_t kBehindMs = 10 * 60 * 1000;

    // After each scan; `nowMs` on the monotonic clock, `folder` as status lines show it.
    void See(const FolderChoiceRules& rules, std::vector<tagSCAN_TWICE_FILES>& entries, std::uint64_t nowMs,
             const std::string& service, const std::string& folder, const FolderLineSink& addLine);

private:
    bool m_bBehind = false;
};
