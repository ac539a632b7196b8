// A wire file on a share that went away: the flush retries for about ten minutes, backs the store
// up to the on-hold folder once and reopens it through the reopen dialog.
#include "wirefile/WireFile.h"

#include "access/FTPFile.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "platform/DialogView.h"
#include "platform/NativePath.h"
#include "wirefile/OnHold.h"
#include "wirefile/OpenWireFileDlg.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFlushAttempts = 60;
// Before this attempt an unreachable file is only waited for.
constexpr int kBackupFromAttempt = 50;
constexpr std::uint32_t kRetryPauseMs = 10000;

} // namespace

bool CWireFile::CloseRequested() const { return m_pView != nullptr && m_pView->CloseRequested(); }

bool CWireFile::PauseUnlessClosing(std::uint32_t ms) {
    if (m_pView != nullptr)
        return m_pView->WaitUnlessClosing(ms);
    platform::Clock().SleepMs(ms);
    return true;
}

void CWireFile::CloseDataFiles() {
    // The index goes with the data file: the reopen's check takes both up again.
    m_DataFile.Close();
    m_IndexFile.Close();
    m_nReadCacheCount = 0;
    m_nReadCacheFirst = 0;
}

bool CWireFile::WireFileReachable() const {
    platform::File test;
    return test.Open(platform::ToNativePath(m_strDataFileName), platform::File::ReadOnly);
}

void CWireFile::BackUpToOnHold() {
    const std::tm now = platform::LocalTime(platform::Clock().Now());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d_%02d-%02d-%02d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
    const std::string backup = std::string(kOnHoldFolder) + "\\Wirefile_BACKUP_" + stamp;
    // A copy that fails (the share is still gone, a backup of this second is there) is simply missing.
    CFTPFile files;
    files.mkdir(kOnHoldFolder);
    files.CopyFile(m_strDataFileName, backup + ".dat", true);
    files.CopyFile(m_strIndexFileName, backup + ".IDX", true);
}

void CWireFile::RunReopenDialog(bool keepTrying) {
    COpenWireFileDlg dialog(m_StatusLog, m_pView);
    dialog.m_pWireFile = this;
    dialog.m_bKeepTrying = keepTrying ? 1 : 0;
    if (m_pView != nullptr) {
        m_pView->RunReopenWireFile(dialog);
        return;
    }
    while (dialog.OnTimer())
        platform::Clock().SleepMs(platform::IReopenDialog::kTickMs);
}

void CWireFile::ReopenKeepingStory() {
    // The story's frames wait outside the cache: a rebuild in the reopen writes its break through it.
    const std::uint16_t keptCount = m_nWriteCacheCount;
    const std::uint16_t keptFirst = m_nWriteCacheFirst;
    const auto kept = std::make_unique<StoryCache>();
    std::copy_n(m_WriteCache->begin(), keptCount, kept->begin());
    DropWriteCache();
    const std::uint16_t writePos = m_nWritePos;
    const std::uint16_t nextNumber = m_nNextStoryNumber;

    RunReopenDialog(false);

    // Whatever the reopen's check found, the story keeps its frames and the next one its number.
    m_nWritePos = writePos;
    m_nNextStoryNumber = nextNumber;
    std::copy_n(kept->begin(), keptCount, m_WriteCache->begin());
    m_nWriteCacheCount = keptCount;
    m_nWriteCacheFirst = keptFirst;
}

bool CWireFile::RetryFailedWrite(bool& closing) {
    bool backedUp = false;
    bool reopened = false;
    for (int attempt = 1; attempt <= kFlushAttempts; ++attempt) {
        // The first attempt's write is the one that failed already.
        if (attempt > 1 && m_DataFile.IsOpen()) {
            if (WriteCachedFrames() && m_DataFile.Sync())
                return true;
            Report(kWriteAbortedLine);
        }
        CloseDataFiles();
        if (CloseRequested()) {
            closing = true;
            return false;
        }
        // Only the first reopen comes at once, for a share that blinked: after it every attempt
        // waits its turn, whatever failed (a full disk fails at once, and would have all sixty
        // attempts over in a second).
        bool paused = false;
        if (reopened) {
            if (!PauseUnlessClosing(kRetryPauseMs)) {
                closing = true;
                return false;
            }
            paused = true;
        }
        if (!WireFileReachable()) {
            if (!paused && !PauseUnlessClosing(kRetryPauseMs)) {
                closing = true;
                return false;
            }
            if (attempt < kBackupFromAttempt)
                continue;
        }
        if (!backedUp) {
            backedUp = true;
            BackUpToOnHold();
        }
        ReopenKeepingStory();
        reopened = true;
    }
    return false;
}

bool CWireFile::RecoverFailedWrite() {
    if (m_bRecovering)
        return false;
    m_bRecovering = true;
    // The failure that started this was reported already.
    m_RetryLinesSaid.assign({kWriteAbortedLine});
    bool closing = false;
    const bool written = RetryFailedWrite(closing);
    m_bRecovering = false;
    m_RetryLinesSaid.clear();
    if (!written)
        m_StatusLog.AddStatusLine(closing ? "ERROR! Unknown error writing the wire file. The station is closing. Write aborted."
                                          : "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.",
                                  true);
    return written;
}
