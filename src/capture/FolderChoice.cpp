#include "capture/FolderChoice.h"

#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "capture/FolderNames.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

tagSCAN_TWICE_FILES* ChooseReadyFile(CComWireService& service, const std::string& folder,
                                     std::vector<tagSCAN_TWICE_FILES>& entries, bool& wireFileClosedReported) {
    const int minPasses = service.Context().Settings().m_nScanTwiceMinPasses;
    tagSCAN_TWICE_FILES* oldest = nullptr;
    for (tagSCAN_TWICE_FILES& entry : entries) {
        if (!entry.bTaken && entry.nPasses > minPasses && (oldest == nullptr || entry.tTime < oldest->tTime))
            oldest = &entry;
    }
    if (service.Context().WireFileOpen()) {
        wireFileClosedReported = false;
        return oldest;
    }
    if (oldest != nullptr && !wireFileClosedReported) {
        service.Context().StatusLog().AddStatusLine("Files left in " + folder + ": the wire file is not open", true);
        wireFileClosedReported = true;
    }
    return nullptr;
}

void CSkippedFolderNames::Skip(const std::string& folder, const std::string& name, const char* reason) {
    m_MetThisScan.insert(name);
    if (m_Reported.insert(name).second)
        m_Service.Context().StatusLog().AddStatusLine("File " + folder + ShownName(name) + " skipped: " + reason, true);
}

void CSkippedFolderNames::EndScan() {
    m_Reported = std::move(m_MetThisScan);
    m_MetThisScan.clear();
}

bool TakeReadyFile(CComWireService& service, const std::string& folder, std::vector<tagSCAN_TWICE_FILES>& entries,
                   std::uint8_t& bIdle, int& nIdleTicks, bool& wireFileClosedReported,
                   const std::function<bool(tagSCAN_TWICE_FILES&)>& read) {
    if (service.m_nInputPos < service.m_nInputCount)
        return false;
    service.m_nInputPos = 0;
    service.m_nInputCount = 0;
    const int idleLimit = service.Context().Settings().m_nFolderDelayTicks;
    if (!service.m_bCaptureEnabled || (bIdle && ++nIdleTicks < idleLimit))
        return false;
    tagSCAN_TWICE_FILES* chosen = ChooseReadyFile(service, folder, entries, wireFileClosedReported);
    if (chosen == nullptr) {
        bIdle = 1;
        nIdleTicks = 0;
        return false;
    }
    bIdle = 0;
    chosen->bTaken = 1;
    return read(*chosen);
}
