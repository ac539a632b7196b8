#include "gui/ExitWarning.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace gui {

CExitWarning::CExitWarning(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Warning!"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Warning:\nThis program is designed to operate 24 hours a day.\n"
                                                "If you exit, you will be unable to receive wire content.")));
    auto* form = new QFormLayout;
    m_pPassword = new QLineEdit;
    m_pPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), m_pPassword);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_pPassword->setFocus();
}

bool CExitWarning::Run(std::string& typed) {
    const bool confirmed = exec() == QDialog::Accepted;
    QString text = m_pPassword->text();
    m_pPassword->clear();
    QByteArray bytes = text.toUtf8();
    if (confirmed)
        typed.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Now the only holders of these buffers: overwrite them before they are freed.
    text.fill(QChar(u'\0'));
    bytes.fill('\0');
    return confirmed;
}

} // namespace gui
