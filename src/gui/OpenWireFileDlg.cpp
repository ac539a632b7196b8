/*
 * Shows the reopen dialog over an IReopenDialog logic object. The constructor builds the caption,
 * the fixed text, two countdown labels and OK/Cancel, and wires the timer to OnTimer. Run makes
 * one attempt at once and, only if the logic still goes on, starts the timer at the interface's
 * tick and enters the modal loop. Each OnTimer ticks the logic and refreshes both labels from its
 * Windows-1252 texts. When the logic reports it is done, OnTimer stops the timer and accepts the
 * dialog.
 */
#include "gui/OpenWireFileDlg.h"

#include "gui/Windows1252.h"
#include "wirefile/OpenWireFileDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

COpenWireFileDialog::COpenWireFileDialog(platform::IReopenDialog& logic, QWidget* parent)
    : QDialog(parent), m_Logic(logic) {
    setWindowTitle(QString::fromLatin1(COpenWireFileDlg::kCaption));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromLatin1(COpenWireFileDlg::kText));
    text->setWordWrap(true);
    layout->addWidget(text);
    m_pTryAgain = new QLabel;
    m_pTryingFor = new QLabel;
    layout->addWidget(m_pTryAgain);
    layout->addWidget(m_pTryingFor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The timer is a member, so this connection lives no longer than the dialog.
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // Fills both labels before the first show, so they never start blank.
    ShowTexts();
}

void COpenWireFileDialog::ShowTexts() {
    m_pTryAgain->setText(FromWindows1252(m_Logic.TryAgainText()));
    m_pTryingFor->setText(FromWindows1252(m_Logic.TryingForText()));
}

void COpenWireFileDialog::Run() {
    // The first attempt goes at once, as the timer's first tick would make it.
    OnTimer();
    // The immediate attempt can already end the logic; OnTimer then sets Accepted without a
    // visible dialog, and Run skips the timer and exec.
    if (result() == QDialog::Accepted)
        return;
    m_Timer.start(static_cast<int>(platform::IReopenDialog::kTickMs));
    exec();
    // exec returns on OK, Cancel or the logic's end; stopping the timer here keeps later ticks
    // from reaching the logic after Run.
    m_Timer.stop();
}

void COpenWireFileDialog::OnTimer() {
    const bool goesOn = m_Logic.OnTimer();
    ShowTexts();
    if (!goesOn) {
        m_Timer.stop();
        setResult(QDialog::Accepted);
        // accept only while the modal loop shows the dialog; on the first attempt the result alone
        // tells Run to stop.
        if (isVisible())
            accept();
    }
}

QString COpenWireFileDialog::TryAgainText() const { return m_pTryAgain->text(); }
QString COpenWireFileDialog::TryingForText() const { return m_pTryingFor->text(); }

} // namespace gui
