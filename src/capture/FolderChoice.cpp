/*
 * Chooses a watched folder's next file, reports skipped names and paces failed steps.
 * PickReadyFile holds the choice back while idle and otherwise calls ChooseReadyFile, which scans
 * the entries for the oldest ready one. CFolderRetries keeps a per-name wait beside a
 * CFailureSpell that decides when spell lines are due.
 */
#include "capture/FolderChoice.h"

#include <algorithm>

#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

FolderChoiceRules FolderChoiceRulesOf(CComWireService& service) {
    const auto& settings = service.Context().Settings();
    return {service.m_bCaptureEnabled != 0, service.Context().WireFileOpen(), settings.m_nScanTwiceMinPasses,
            settings.m_nFolderDelayTicks};
}

tagSCAN_TWICE_FILES* ChooseReadyFile(const FolderChoiceRules& rules, const std::string& folder,
                                     std::vector<tagSCAN_TWICE_FILES>& entries, bool& wireFileClosedReported,
                                     const FolderLineSink& addLine, const std::vector<std::string>& notNow) {
    const int minPasses = rules.minPasses;
    tagSCAN_TWICE_FILES* oldest = nullptr;
    for (tagSCAN_TWICE_FILES& entry : entries) {
        // The strict < keeps the earlier entry when times are equal, so list order breaks ties;
        // names in notNow are passed over.
        if (!entry.bTaken && entry.nPasses > minPasses && (oldest == nullptr || entry.tTime < oldest->tTime) &&
            std::find(notNow.begin(), notNow.end(), entry.strName) == notNow.end())
            oldest = &entry;
    }
    if (rules.wireFileOpen) {
        wireFileClosedReported = false;
        return oldest;
    }
    if (oldest != nullptr && !wireFileClosedReported) {
        addLine("Files left in " + folder + ": the wire file is not open");
        wireFileClosedReported = true;
    }
    return nullptr;
}

void CSkippedFolderNames::Skip(const std::string& folder, const std::string& name, const char* reason) {
    m_MetThisScan.insert(name);
    if (m_Reported.insert(name).second)
        m_AddLine("File " + folder + ShownName(name) + " skipped: " + reason);
}

// Names not met this scan drop out of m_Reported, so one that left and comes back is reported
// again; clearing after the move leaves m_MetThisScan empty for the next scan.
void CSkippedFolderNames::EndScan() {
    m_Reported = std::move(m_MetThisScan);
    m_MetThisScan.clear();
}

tagSCAN_TWICE_FILES* PickReadyFile(const FolderChoiceRules& rules, const std::string& folder,
                                   std::vector<tagSCAN_TWICE_FILES>& entries, std::uint8_t& bIdle, int& nIdleTicks,
                                   int polls, bool& wireFileClosedReported, const FolderLineSink& addLine,
                                   const std::vector<std::string>& notNow) {
    if (!rules.captureEnabled)
        return nullptr;
    if (bIdle) {
        // Counted in polls, however long a round of a big or distant folder takes.
        nIdleTicks = polls >= rules.idleLimit - nIdleTicks ? rules.idleLimit : nIdleTicks + polls;
        if (nIdleTicks < rules.idleLimit)
            return nullptr;
    }
    tagSCAN_TWICE_FILES* chosen = ChooseReadyFile(rules, folder, entries, wireFileClosedReported, addLine, notNow);
    if (chosen == nullptr) {
        bIdle = 1;
        nIdleTicks = 0;
        return nullptr;
    }
    bIdle = 0;
    return chosen;
}

bool CFolderRetries::Failed(const std::string& name, std::uint64_t round) {
    Wait& wait = m_Waits[name];
    // The wait is 2^failures rounds: 1 after the first failure, 2 after the second, 4 after the
    // third. Capping the shift at 6 keeps it small, and 64 (kMaxWaitRounds) is reached at the
    // seventh.
    const int doublings = std::min(wait.failures, 6);
    ++wait.failures;
    wait.until = round + std::min<std::uint64_t>(std::uint64_t{1} << doublings, kMaxWaitRounds);
    return m_Spell.Failed();
}

bool CFolderRetries::Worked(const std::string& name) {
    m_Waits.erase(name);
    // The short-circuit leaves m_Spell untouched while other files still fail, so the spell ends
    // only with the last one.
    return m_Waits.empty() && m_Spell.Worked();
}

void CFolderRetries::Forget(const std::string& name) {
    m_Waits.erase(name);
    EndQuietlyWhenNoneFails();
}

bool CFolderRetries::Waits(const std::string& name, std::uint64_t round) const {
    const auto found = m_Waits.find(name);
    return found != m_Waits.end() && found->second.until > round;
}

void CFolderRetries::AddWaiting(std::uint64_t round, std::vector<std::string>& names) const {
    for (const auto& [name, wait] : m_Waits)
        if (wait.until > round)
            names.push_back(name);
}

void CFolderRetries::EndQuietlyWhenNoneFails() {
    if (m_Waits.empty())
        m_Spell.Worked();
}
