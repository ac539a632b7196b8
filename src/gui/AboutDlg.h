#pragma once
#include <QDialog>

class QLabel;

namespace gui {

// The about box: version and the time the station started, as box 1015 shows it.
class CAboutDlg : public QDialog {
public:
    CAboutDlg(const QString& version, const QString& startTime, QWidget* parent = nullptr);

    QString VersionText() const;
    QString StartTimeText() const;

private:
    QLabel* m_pVersion;
    QLabel* m_pStartTime;
};

} // namespace gui
