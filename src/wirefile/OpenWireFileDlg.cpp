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
    m_strTryAgain = FormatText("Trying again in %d seconds.", static_cast<int>(kRetrySeconds - (now - m_tLastTry)));
    m_strTryingFor = FormatText("So far we have been trying for %d seconds.", static_cast<int>(now - m_tStart));
    return !ends;
}

bool COpenWireFileDlg::TryReopenWireFile() {
    if (m_pWireFile == nullptr)
        return false;
    CWireFile& wireFile = *m_pWireFile;
    if (wireFile.IsDataFileOpen())
        return true;
    const std::string path = wireFile.GetDataFileName();
    const char* name = path.c_str();
    m_StatusLog.AddStatusLine("ERROR! Error writing the wire file. File is not open. Trying to open the wire file.", true);
    if (!wireFile.Open(path, false, wireFile.GetStoryCount())) {
        m_StatusLog.AddStatusLine(FormatText("Cannot initialize the wire file %s", name), true);
        return false;
    }
    auto flushed = [&](const std::string& line) {
        m_StatusLog.AddStatusLine(line, true);
        m_StatusLog.FlushStatusLog();
    };
    auto showRebuild = [&](const char* text) {
        if (m_pView != nullptr)
            m_pView->SetControlText(platform::controls::kStaticIndexRebuild, text);
    };
    if (wireFile.CheckIndex()) {
        flushed(FormatText("Validated Index for the wire file %s", name));
        showRebuild("No");
        return true;
    }
    flushed(FormatText("Rebuilding index for the wire file %s", name));
    showRebuild("Yes");
    if (!wireFile.RebuildIndex()) {
        flushed(FormatText("Unable to rebuild index for the wire file %s", name));
        return wireFile.IsDataFileOpen();
    }
    flushed(FormatText("Index Rebuild for the wire file %s complete", name));
    if (!wireFile.CheckIndex())
        flushed(FormatText("Incorrect index rebuild for the wire file %s", name));
    return wireFile.IsDataFileOpen();
}
