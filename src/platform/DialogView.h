#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The reopen dialog as a view sees it: the view runs it modally, ticking it every kTickMs and
// showing its two texts. Its logic, caption and text live with the wire file
// (wirefile/OpenWireFileDlg.h).
class IReopenDialog {
public:
    static constexpr std::uint32_t kTickMs = 100;

    virtual ~IReopenDialog() = default;
    // One tick of its timer; false once the dialog has ended.
    virtual bool OnTimer() = 0;
    virtual const std::string& TryAgainText() const = 0;
    virtual const std::string& TryingForText() const = 0;
};

// What the station's logic asks of whatever shows it: the Qt window or the headless console.
// Controls go by number, the same in the logic and in every view (the numbers are the logic's,
// app/Controls.h), so the logic reads like the operator's window.
// Every call comes from the dialog thread.
class IDialogView {
public:
    virtual ~IDialogView() = default;
    // The status box: the shown status lines, each ending in CR LF.
    virtual void SetStatusText(const std::string& text) = 0;
    // A message box with an OK button; the headless view prints it and never blocks.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption = "Halvor32") = 0;
    // The message box of a setting that cannot be used, `text`, beside its status line, which
    // names the key and why; a view without boxes shows that line in the box's place.
    virtual void ShowSettingMessageBox(const std::string& text, const std::string& /*statusLine*/) {
        ShowMessageBox(text);
    }
    // A static text or edit box by control number.
    virtual void SetControlText(int /*controlId*/, const std::string& /*text*/) {}

    // A check box by control number.
    virtual void SetCheck(int /*controlId*/, bool /*checked*/) {}
    virtual bool GetCheck(int /*controlId*/) const { return false; }

    // The service list: lines in the order added, each with its item data (the slot index).
    virtual void AddServiceLine(const std::string& /*text*/, int /*itemData*/) {}
    virtual void SelectServiceLine(int /*lineIndex*/) {}
    // Item data of the selected line, -1 when none is selected.
    virtual int SelectedServiceData() const { return -1; }

    // Caret after the last character of an edit box, scrolled into view.
    virtual void ShowEndOfText(int /*controlId*/) {}
    // Tray icon and taskbar button modes: 0 always, 1 never, 2 only while minimized, 3 only while
    // not minimized.
    virtual void SetTrayModes(int /*iconMode*/, int /*taskbarMode*/) {}
    // The exit warning, modal: true when it ended with OK, with what was typed into its password
    // box in `typed`. A view without one never confirms.
    virtual bool AskExitPassword(std::string& /*typed*/) { return false; }

    // The splash for `milliseconds`, modal; a view without a screen returns at once.
    virtual void ShowSplash(const std::string& /*product*/, const std::string& /*version*/, int /*milliseconds*/) {}
    // The lock dialog, modal: counts `seconds` down once a second; 1 (IDOK) when the count ran out,
    // 2 (IDCANCEL) when the operator chose Exit. A view without one lets the count run out at once.
    virtual int RunLockCountdown(int /*seconds*/) { return 1; }

    // A close request (a watched signal, the window's close) has come and waits for the logic to
    // close: long waits end at once.
    virtual bool CloseRequested() const { return false; }
    // Waits `ms` on the station's clock while the view goes on being a view; false when a close
    // request ended the wait, or was there before it began.
    virtual bool WaitUnlessClosing(std::uint32_t ms);
    // The reopen dialog, modal: it ticks until it ends itself, the operator ends it (OK, Cancel)
    // or a close request comes.
    virtual void RunReopenWireFile(IReopenDialog& dialog);
};

} // namespace platform
