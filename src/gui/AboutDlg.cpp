#include "gui/AboutDlg.h"

#include "gui/AppIcon.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

namespace gui {

CAboutDlg::CAboutDlg(const QString& version, const QString& startTime, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Halvor32"));
    setModal(true);
    auto* layout = new QGridLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(Halvor32Icon().pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("Halvor32")), 0, 1);
    m_pVersion = new QLabel(version);
    layout->addWidget(m_pVersion, 1, 1);
    for (const char* text : {"This program is used to automatically capture wire services like AP, ABC, Weather, "
                             "state network feeds and EAS.",
                             "It also takes messages from other systems and posts them to the browsing program."}) {
        auto* label = new QLabel(QString::fromLatin1(text));
        label->setWordWrap(true);
        layout->addWidget(label, layout->rowCount(), 1, 1, 2);
    }
    const int row = layout->rowCount();
    layout->addWidget(new QLabel(QStringLiteral("Started :")), row, 1);
    m_pStartTime = new QLabel(startTime);
    layout->addWidget(m_pStartTime, row, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    layout->addWidget(buttons, row + 1, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

QString CAboutDlg::VersionText() const { return m_pVersion->text(); }

QString CAboutDlg::StartTimeText() const { return m_pStartTime->text(); }

} // namespace gui
