#pragma once
#include <QDialog>
#include <QTimer>

class QLabel;

namespace gui {

// The lock dialog of a second copy started on the same base folder: it counts down and then lets
// capture begin, unless the operator chooses Exit.
class CHalvorLockDialog : public QDialog {
public:
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    // secondMs is the length of one counted second; only tests shorten it.
    explicit CHalvorLockDialog(int seconds, int secondMs = 1000, QWidget* parent = nullptr);

    // Modal: IDOK when the count ran out; IDCANCEL for Exit, Enter, Esc or the close box.
    int Run();
    // One second gone.
    void OnTimer();

    int SecondsLeft() const { return m_nSecondsLeft; }
    QString CountdownText() const;

private:
    int m_nSecondsLeft;
    int m_nSecondMs;
    QLabel* m_pCountdown;
    QTimer m_Timer;
};

} // namespace gui
