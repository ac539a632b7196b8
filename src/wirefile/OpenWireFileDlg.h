#pragma once
#include <cstdint>
#include <string>

#include "platform/DialogView.h"

class CStatusLog;
class CWireFile;

// The reopen dialog's logic: at its first tick and then every kRetrySeconds it tries to open the
// wire file's data file again and check (or rebuild) its index; it ends once the data file is
// open, or after its first tick when it is not to keep trying. The view runs it modally and shows
// its caption, its text and its two countdown texts.
class COpenWireFileDlg : public platform::IReopenDialog {
public:
    static constexpr const char* kCaption = "Reopening WireFile";
    static constexpr const char* kText = "We lost acces to the WireFile. We are trying to reopen it. You may want to "
                                         "check your network connectivity.";
    static constexpr std::int64_t kRetrySeconds = 10;

    // The reopen itself (CWireFile::ReopenDataFile) reports through the store's status log and
    // view, the same ones its callers hand in here.
    COpenWireFileDlg(CStatusLog&, platform::IDialogView*) {}

    bool OnTimer() override;
    const std::string& TryAgainText() const override { return m_strTryAgain; }
    const std::string& TryingForText() const override { return m_strTryingFor; }

    // One reopen when the data file is closed (CWireFile::ReopenDataFile); true when it is open
    // afterwards.
    bool TryReopenWireFile();

    // Seconds on the monotonic clock: a wall clock set back must not hold the retries up.
    std::int64_t m_tStart = 0;
    std::int64_t m_tLastTry = 0;
    CWireFile* m_pWireFile = nullptr;
    std::uint8_t m_bKeepTrying = 1;
    std::string m_strTryAgain = "Trying again in 0 seconds.";
    std::string m_strTryingFor = "So far we have been trying for 0 seconds.";

private:
    void OnInitDialog();
    static std::int64_t NowSeconds();

    bool m_bStarted = false;
};
