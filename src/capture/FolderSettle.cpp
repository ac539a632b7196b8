#include "capture/FolderSettle.h"

#include "capture/ScanTwiceList.h"

bool SettleFolderFile(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name, FileUnderName now,
                      const std::function<bool()>& remove) {
    tagSCAN_TWICE_FILES* entry = FindScanTwiceEntry(entries, name);
    switch (now) {
    case FileUnderName::Gone:
        return true;
    case FileUnderName::Replaced:
        if (entry != nullptr) {
            entry->bUnstored = 0;
            entry->bTaken = 0;
            entry->nPasses = 1;
        }
        return true;
    case FileUnderName::Same:
        break;
    }
    // Every story of the block went through: the list file may show it taken.
    if (entry != nullptr)
        entry->bUnstored = 0;
    return remove();
}
