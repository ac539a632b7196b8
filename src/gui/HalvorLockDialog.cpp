#include "gui/HalvorLockDialog.h"

#include "app/LockDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

QString SecondsText(int seconds) { return QString::asprintf("%i Seconds", seconds); }

} // namespace

CHalvorLockDialog::CHalvorLockDialog(int seconds, int secondMs, QWidget* parent)
    : QDialog(parent), m_nSecondsLeft(seconds), m_nSecondMs(secondMs) {
    setWindowTitle(QString::fromLatin1(app::lock_dialog::kCaption));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromLatin1(app::lock_dialog::kText));
    text->setWordWrap(true);
    layout->addWidget(text);
    m_pCountdown = new QLabel(SecondsText(seconds));
    m_pCountdown->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pCountdown);
    // Enter presses it as the default button; Esc and the close box reject as well.
    auto* exitButton = new QPushButton(QStringLiteral("E&xit"));
    exitButton->setDefault(true);
    exitButton->setAutoDefault(true);
    layout->addWidget(exitButton, 0, Qt::AlignCenter);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

int CHalvorLockDialog::Run() {
    m_Timer.start(m_nSecondMs);
    const int result = exec();
    m_Timer.stop();
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CHalvorLockDialog::OnTimer() {
    --m_nSecondsLeft;
    if (m_nSecondsLeft > 0)
        m_pCountdown->setText(SecondsText(m_nSecondsLeft));
    else
        done(QDialog::Accepted);
}

QString CHalvorLockDialog::CountdownText() const { return m_pCountdown->text(); }

} // namespace gui
