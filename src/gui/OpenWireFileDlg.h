#pragma once
#include <QDialog>
#include <QTimer>

#include "platform/DialogView.h"

class QLabel;

namespace gui {

// Dialog 138, "Reopening WireFile": ticks the reopen logic every 100 ms and shows its two
// countdown texts until the logic ends it, or the operator presses OK or Cancel.
class COpenWireFileDialog : public QDialog {
public:
    COpenWireFileDialog(platform::IReopenDialog& logic, QWidget* parent = nullptr);

    void Run();
    void OnTimer();
    QString TryAgainText() const;
    QString TryingForText() const;

private:
    void ShowTexts();

    platform::IReopenDialog& m_Logic;
    QLabel* m_pTryAgain;    // control 1025
    QLabel* m_pTryingFor;   // control 1026
    QTimer m_Timer;
};

} // namespace gui
