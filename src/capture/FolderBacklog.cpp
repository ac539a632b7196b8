/*
 * Keeps a ready time on each list entry, cleared whenever the entry is not ready, and from the
 * longest current wait decides whether the folder is behind; m_bBehind remembers the last verdict
 * so only the change into behind writes a line.
 */
#include "capture/FolderBacklog.h"

#include "capture/ScanTwiceList.h"

void CFolderBacklog::See(const FolderChoiceRules& rules, std::vector<tagSCAN_TWICE_FILES>& entries,
                         std::uint64_t nowMs, const std::string& service, const std::string& folder,
                         const FolderLineSink& addLine) {
    const bool choosing = rules.captureEnabled && rules.wireFileOpen;
    std::uint64_t longest = 0;
    for (tagSCAN_TWICE_FILES& entry : entries) {
        // Clearing readySinceMs here means a file that stops being ready (taken, or capture or the
        // wire file off) starts its wait from zero if it becomes ready again.
        if (!choosing || entry.bTaken || entry.nPasses <= rules.minPasses) {
            entry.readySinceMs.reset();
            continue;
        }
        if (!entry.readySinceMs)
            entry.readySinceMs = nowMs;
        if (nowMs - *entry.readySinceMs > longest)
            longest = nowMs - *entry.readySinceMs;
    }
    const bool behind = longest > kBehindMs;
    if (behind && !m_bBehind)
        addLine(service + " falls behind on its folder " + folder +
                ": its oldest file ready to be read has waited more than 10 minutes");
    m_bBehind = behind;
}
