#pragma once
#include <QDialog>
#include <QTimer>

class QLabel;

namespace gui {

// The start-up splash: product, version and the maker's notices, gone after its time.
class CSplashDlg : public QDialog {
public:
    CSplashDlg(const QString& product, const QString& version, int milliseconds, QWidget* parent = nullptr);

    // Modal until the time is up.
    void Run();

    QString ProductText() const;
    QString VersionText() const;

private:
    QLabel* m_pProduct;
    QLabel* m_pVersion;
    int m_nMilliseconds;
    QTimer m_Timer;
};

} // namespace gui
