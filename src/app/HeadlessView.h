#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/DialogView.h"

namespace platform {
class SignalWatch;
}

namespace app {

// The station's view on a server console: every status line also goes to `out`, message boxes
// and the lock countdown to `err`. Nothing here waits for an operator: a message box only
// prints, and the lock countdown runs out unless a watched signal asks for Exit.
class HeadlessView : public platform::IDialogView {
public:
    explicit HeadlessView(platform::SignalWatch* signals, std::FILE* out = stdout, std::FILE* err = stderr);

    // The status log's ring of lines and its newest index, so each line is printed once, also
    // when more were added between two flushes than the status box shows.
    void AttachStatusRing(std::span<const std::string> ring, const int* lastIndex);

    void SetStatusText(const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    // The status line, which names the key and why, in the box's place.
    void ShowSettingMessageBox(const std::string& text, const std::string& statusLine) override;
    int RunLockCountdown(int seconds) override;
    // A watched signal waits (it stays for the station's loop to take).
    bool CloseRequested() const override;
    // Keeps trying as the dialog says, its two texts on `err` at most every kReopenPrintMs.
    void RunReopenWireFile(platform::IReopenDialog& dialog) override;

    static constexpr std::uint64_t kReopenPrintMs = 10000;

private:
    void Print(std::FILE* stream, const std::string& text);

    platform::SignalWatch* m_pSignals;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    std::span<const std::string> m_Ring;
    const int* m_pLastIndex = nullptr;
    int m_nPrintedIndex = -1;
    std::string m_strPrintedLine;
    bool m_bReopenPrinted = false;
    std::uint64_t m_nReopenPrintedMs = 0;
};

} // namespace app
