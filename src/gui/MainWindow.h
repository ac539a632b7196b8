#pragma once
#include <QTimer>
#include <QWidget>

#include <map>
#include <string>

#include "app/TrayModes.h"
#include "platform/DialogView.h"

class CHalvor32Dlg;
class QCheckBox;
class QEventLoop;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace gui {

// The operator's window over the station's logic: the controls of the main dialog, its modal
// dialogs, the tray icon and the 250 ms timer. It is a plain window, not a dialog, so Enter and
// Esc close nothing; its close box runs the logic's close with the exit warning.
class MainWindow : public QWidget, public platform::IDialogView {
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The logic behind the window; set before start-up.
    void Attach(CHalvor32Dlg& dlg) { m_pDlg = &dlg; }

    void SetStatusText(const std::string& text) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    void SetControlText(int controlId, const std::string& text) override;
    void SetCheck(int controlId, bool checked) override;
    bool GetCheck(int controlId) const override;
    void AddServiceLine(const std::string& text, int itemData) override;
    void SelectServiceLine(int lineIndex) override;
    int SelectedServiceData() const override;
    void ShowEndOfText(int controlId) override;
    void SetTrayModes(int iconMode, int taskbarMode) override;
    bool AskExitPassword(std::string& typed) override;
    void ShowSplash(const std::string& product, const std::string& version, int milliseconds) override;
    int RunLockCountdown(int seconds) override;
    bool CloseRequested() const override;
    // Waits on the station's clock in short slices, handling the window's events between them.
    bool WaitUnlessClosing(std::uint32_t ms) override;
    void RunReopenWireFile(platform::IReopenDialog& dialog) override;

    // The main dialog's modal loop: shows the window and ticks timer 1 until the dialog ends.
    void RunModal();
    // A termination signal: the open dialogs give way and the station closes in order, without
    // the exit warning. Before the loop runs it is remembered, and the loop closes at once.
    void CloseForSignal();
    void ShowAbout();
    // Restore from the tray (the icon's click and its menu's "&Restore").
    void OnTrayRestore();

    // One second of the lock countdown, shortened in tests.
    void SetLockSecondMs(int ms) { m_nLockSecondMs = ms; }

    // The controls, for tests.
    QListWidget* ServiceList() const { return m_pServiceList; }
    QPlainTextEdit* StatusBox() const { return m_pStatusBox; }
    QPlainTextEdit* RawDataBox() const { return m_pRawDataBox; }
    QCheckBox* LoopBackBox() const { return m_pLoopBack; }
    QCheckBox* MinimizeToTrayBox() const { return m_pMinimizeToTray; }
    QString ControlText(int controlId) const;
    const CTrayModes& Tray() const { return m_Tray; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void BuildTray();
    void OnTick();
    void UpdateTrayState();
    // Once the logic's dialog has ended: stop ticking, let the window go, leave the loop.
    void FinishIfEnded();

    CHalvor32Dlg* m_pDlg = nullptr;
    QListWidget* m_pServiceList = nullptr;
    QPlainTextEdit* m_pStatusBox = nullptr;
    QPlainTextEdit* m_pRawDataBox = nullptr;
    QCheckBox* m_pLoopBack = nullptr;
    QCheckBox* m_pMinimizeToTray = nullptr;
    std::map<int, QLabel*> m_Labels;
    QSystemTrayIcon* m_pTrayIcon = nullptr;
    CTrayModes m_Tray;
    QTimer m_Timer;
    QEventLoop* m_pLoop = nullptr;
    bool m_bMayClose = false;
    bool m_bInClose = false;
    bool m_bSignalled = false;
    // The close box was pressed while a wait or the reopen dialog held the tick: the waits end,
    // and the close runs as usual once the tick is over.
    bool m_bCloseAsked = false;
    int m_nWaits = 0;
    int m_nLockSecondMs = 1000;
};

} // namespace gui
