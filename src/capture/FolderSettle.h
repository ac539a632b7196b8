#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "capture/FolderChoice.h"

struct tagSCAN_TWICE_FILES;

// What a watched folder holds under a file's name when the hold on its block ends.
enum class FileUnderName {
    Gone,      // nothing: someone else took it
    Replaced,  // a new file, not read yet
    Same,      // the version the block was read from
};

// The end of a block's file, the same for a local folder and one on an FTP server: the version the
// block was read from is deleted and a new one under the name is read in turn. One that cannot be
// deleted stays taken, so it is not read again unless it changes, and one line says so while it
// stays: a name that left the folder and comes back stuck gets a line again.
class CFolderSettle {
public:
    explicit CFolderSettle(FolderLineSink addLine) : m_AddLine(std::move(addLine)) {}

    // `folder` as status lines show it; `remove` deletes the file.
    void Settle(const std::string& folder, std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name,
                FileUnderName now, const std::function<bool()>& remove);
    // After each scan, once the entries of files no longer there are dropped.
    void EndScan(const std::vector<tagSCAN_TWICE_FILES>& entries);
    // The last delete tried failed.
    bool DeleteFailed() const { return m_bDeleteFailed; }

private:
    FolderLineSink m_AddLine;
    std::set<std::string> m_Undeleted;  // reported, and still in the folder
    bool m_bDeleteFailed = false;
};
