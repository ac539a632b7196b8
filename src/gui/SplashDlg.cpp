/*
 * Builds a frameless modal splash that shows the product in a doubled, bold font, the version and
 * three fixed notices, all centred. A single-shot timer wired to accept ends it. Run starts that
 * timer with the constructor's milliseconds, blocks in exec until the timeout, then stops the
 * timer in case exec ended another way. The getters read back the product and version labels.
 */
#include "gui/SplashDlg.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace gui {

CSplashDlg::CSplashDlg(const QString& product, const QString& version, int milliseconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_nMilliseconds(milliseconds) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    m_pProduct = new QLabel(product);
    QFont big = m_pProduct->font();
    // Doubles the default point size, e.g. 9 pt becomes 18.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    m_pProduct->setFont(big);
    m_pProduct->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pProduct);
    m_pVersion = new QLabel(version);
    m_pVersion->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pVersion);
    for (const char* notice : {"Copyright Kestravon. All rights reserved.",
                               "This program is protected by copyright law and international treaties.",
                               "Unauthorized copying or distribution may result in civil and criminal penalties."}) {
        auto* label = new QLabel(QString::fromLatin1(notice));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, &QDialog::accept);
}

void CSplashDlg::Run() {
    // A zero or very short time still goes through exec; the timeout then accepts as soon as the
    // loop runs.
    m_Timer.start(m_nMilliseconds);
    exec();
    m_Timer.stop();
}

QString CSplashDlg::ProductText() const { return m_pProduct->text(); }

QString CSplashDlg::VersionText() const { return m_pVersion->text(); }

} // namespace gui
