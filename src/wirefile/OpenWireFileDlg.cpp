/*
 * Drives the reopen dialog from its timer. The first tick starts the clocks. Each tick tries a
 * reopen once kRetrySeconds have passed on the monotonic clock, refreshes both countdown texts,
 * and returns false once the dialog should end.
 */
#include "wirefile/OpenWireFileDlg.h"

#include "foundation/FormatText.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "wirefile/WireFile.h"


std::int64_t COpenWireFileDlg::NowSeconds() { return static_cast<std::int64_t>(platform::Clock().MonotonicMs() / 1000); }

void COpenWireFileDlg::OnInitDialog() {
    m_bStarted = true;
    m_tStart = NowSeconds();
    // The first tick tries at once.
    m_tLastTry = m_tStart - kRetrySeconds;
}

bool COpenWireFileDlg::OnTimer() {
    if (!m_bStarted)
        OnInitDialog();
    const std::int64_t now = NowSeconds();
    if (now - m_tLastTry >= kRetrySeconds) {
        m_tLastTry = now;
        TryReopenWireFile();
    }
    const bool ends = m_pWireFile == nullptr || m_pWireFile->IsDataFileOpen() || m_bKeepTrying == 0;
    // Right after a try this reads kRetrySeconds, i.e. 10.
    m_strTryAgain = FormatText("Trying again in %d seconds.", static_cast<int>(kRetrySeconds - (now - m_tLastTry)));
    m_strTryingFor = FormatText("So far we have been trying for %d seconds.", static_cast<int>(now - m_tStart));
    return !ends;
}

bool COpenWireFileDlg::TryReopenWireFile() { return m_pWireFile != nullptr && m_pWireFile->ReopenDataFile(); }
