#include "capture/FolderSettle.h"

#include <algorithm>

#include "capture/FolderInput.h"
#include "capture/FolderNames.h"
#include "capture/ScanTwiceList.h"

void CFolderSettle::Settle(const std::string& folder, std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name,
                           FileUnderName now, const std::function<bool()>& remove) {
    tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(entries, name);
    switch (now) {
    case FileUnderName::Gone:
        m_Undeleted.erase(name);
        return;
    case FileUnderName::Replaced:
        if (entry != nullptr) {
            entry->bUnstored = 0;
            entry->bTaken = 0;
            entry->nPasses = 1;
        }
        return;
    case FileUnderName::Same:
        break;
    }
    // Every story of the block went through: the list file may show it taken.
    if (entry != nullptr)
        entry->bUnstored = 0;
    m_bDeleteFailed = !remove();
    if (!m_bDeleteFailed)
        m_Undeleted.erase(name);
    else if (m_Undeleted.insert(name).second)
        m_AddLine("File " + folder + ShownName(name) + " could not be deleted");
}

void CFolderSettle::EndScan(const std::vector<tagSCAN_TWICE_FILES>& entries) {
    if (m_Undeleted.empty())
        return;
    std::erase_if(m_Undeleted, [&](const std::string& name) {
        return std::none_of(entries.begin(), entries.end(),
                            [&](const tagSCAN_TWICE_FILES& entry) { return entry.strName == name; });
    });
}
