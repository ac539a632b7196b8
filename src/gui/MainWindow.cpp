#include "gui/MainWindow.h"

#include "app/Controls.h"
#include "app/Halvor32Dlg.h"
#include "gui/AboutDlg.h"
#include "gui/AppIcon.h"
#include "gui/ExitWarning.h"
#include "gui/HalvorLockDialog.h"
#include "gui/OpenWireFileDlg.h"
#include "gui/SplashDlg.h"
#include "gui/Windows1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>

#include "platform/Clock.h"

namespace gui {

namespace {

using namespace app::controls;

constexpr int kStatusLinesInView = 10;

struct Counter {
    int id;
    const char* caption;
};
constexpr Counter kCounters[] = {
    {kBoxLastStory, "Last Story Parsed :"},
    {kBoxLastRead, "Data Last Received :"},
    {kBoxStoriesWritten, "Stories Written this session :"},
    {kBoxIndexNumber, "Current Index #"},
    {kBoxIndexRewinds, "Index Rewinds :"},
    {kBoxWireFileRewinds, "Wire File Rewinds :"},
    {kBoxWritePos, "Current Offset in Wire File :"},
    {kStaticStarted, "Started :"},
    {kStaticIndexRebuild, "Index Rebuild :"},
};

// Text for a box: Windows-1252 decoded, CR LF and lone CRs shown as one line break at most.
QString BoxText(const std::string& bytes) {
    QString text = FromWindows1252(bytes);
    text.remove(QLatin1Char('\r'));
    return text;
}

QPlainTextEdit* ReadOnlyBox() {
    auto* box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return box;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent), m_Tray(QSystemTrayIcon::isSystemTrayAvailable()) {
    setWindowTitle(QStringLiteral("Halvor32"));
    setWindowIcon(Halvor32Icon());
    BuildControls();
    BuildTray();
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTick(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar;
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About Halvor32..."), this, [this] { ShowAbout(); });
    layout->setMenuBar(menuBar);

    auto* top = new QHBoxLayout;
    auto* version = new QLabel;
    m_Labels[kStaticVersion] = version;
    top->addWidget(version);
    top->addStretch();
    m_pLoopBack = new QCheckBox(QStringLiteral("Loop Back"));
    m_pMinimizeToTray = new QCheckBox(QStringLiteral("Minimize To SysTray"));
    top->addWidget(m_pLoopBack);
    top->addWidget(m_pMinimizeToTray);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    m_pServiceList = new QListWidget;
    m_pServiceList->setSelectionMode(QAbstractItemView::SingleSelection);
    middle->addWidget(m_pServiceList, 1);
    auto* counters = new QGridLayout;
    for (const Counter& counter : kCounters) {
        const int row = counters->rowCount();
        counters->addWidget(new QLabel(QString::fromLatin1(counter.caption)), row, 0);
        auto* value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        counters->addWidget(value, row, 1);
        m_Labels[counter.id] = value;
    }
    counters->setRowStretch(counters->rowCount(), 1);
    middle->addLayout(counters, 1);
    layout->addLayout(middle);

    m_pStatusBox = ReadOnlyBox();
    const int lineHeight = m_pStatusBox->fontMetrics().lineSpacing();
    m_pStatusBox->setMinimumHeight(lineHeight * kStatusLinesInView + 2 * m_pStatusBox->frameWidth() +
                                   static_cast<int>(2 * m_pStatusBox->document()->documentMargin()) +
                                   m_pStatusBox->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(m_pStatusBox);
    m_pRawDataBox = ReadOnlyBox();
    layout->addWidget(m_pRawDataBox, 1);
    auto* lastChecked = new QLabel;
    m_Labels[kStaticLastChecked] = lastChecked;
    layout->addWidget(lastChecked);

    // Only the operator's own changes count: the logic selects the first line without this.
    connect(m_pServiceList, &QListWidget::currentRowChanged, this, [this](int) {
        if (m_pDlg)
            m_pDlg->OnSelchangeServiceList();
    });
    connect(m_pMinimizeToTray, &QCheckBox::clicked, this, [this](bool) {
        if (m_pDlg)
            m_pDlg->OnMinimizeToSysTray();
    });
    resize(760, 620);
}

void MainWindow::BuildTray() {
    // Built even without a notification area; the tray modes then never let it show.
    m_pTrayIcon = new QSystemTrayIcon(Halvor32Icon(), this);
    m_pTrayIcon->setToolTip(QStringLiteral("Kestravon - Halvor"));
    auto* menu = new QMenu(this);
    QAction* restore = menu->addAction(QStringLiteral("&Restore"), this, [this] { OnTrayRestore(); });
    menu->addAction(QStringLiteral("&Close"), this, [this] {
        OnTrayRestore();
        close();
    });
    menu->addAction(QStringLiteral("&About"), this, [this] { ShowAbout(); });
    menu->setDefaultAction(restore);
    m_pTrayIcon->setContextMenu(menu);
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && m_Tray.IsMinimized())
            OnTrayRestore();
    });
}

void MainWindow::SetStatusText(const std::string& text) {
    // Lines come joined by CR LF; a text's own line end before that is not a line of its own.
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 3, "\n\r\n") == 0 || text.compare(at, 4, "\r\n\r\n") == 0)
            at += text[at] == '\r' ? 1 : 0;
        else
            joined += text[at];
    }
    QString shown = BoxText(joined);
    // The newest line is the last one in view, not an empty line after it.
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    m_pStatusBox->setPlainText(shown);
    m_pStatusBox->verticalScrollBar()->setValue(m_pStatusBox->verticalScrollBar()->maximum());
}

void MainWindow::ShowMessageBox(const std::string& text, const std::string& caption) {
    // Nothing may hold up a close the system asked for.
    if (m_bSignalled)
        return;
    QMessageBox box(QMessageBox::NoIcon, FromWindows1252(caption), FromWindows1252(text), QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::SetControlText(int controlId, const std::string& text) {
    if (controlId == kBoxStatus) {
        SetStatusText(text);
    } else if (controlId == kBoxRawData) {
        m_pRawDataBox->setPlainText(BoxText(text));
    } else if (auto it = m_Labels.find(controlId); it != m_Labels.end()) {
        it->second->setText(FromWindows1252(text));
    }
}

QString MainWindow::ControlText(int controlId) const {
    if (controlId == kBoxStatus)
        return m_pStatusBox->toPlainText();
    if (controlId == kBoxRawData)
        return m_pRawDataBox->toPlainText();
    auto it = m_Labels.find(controlId);
    return it != m_Labels.end() ? it->second->text() : QString();
}

void MainWindow::SetCheck(int controlId, bool checked) {
    if (controlId == kCheckLoopBack)
        m_pLoopBack->setChecked(checked);
    else if (controlId == kCheckMinimizeToTray)
        m_pMinimizeToTray->setChecked(checked);
}

bool MainWindow::GetCheck(int controlId) const {
    if (controlId == kCheckLoopBack)
        return m_pLoopBack->isChecked();
    if (controlId == kCheckMinimizeToTray)
        return m_pMinimizeToTray->isChecked();
    return false;
}

void MainWindow::AddServiceLine(const std::string& text, int itemData) {
    auto* item = new QListWidgetItem(FromWindows1252(text));
    item->setData(Qt::UserRole, itemData);
    m_pServiceList->addItem(item);
}

void MainWindow::SelectServiceLine(int lineIndex) {
    const QSignalBlocker quiet(m_pServiceList);
    m_pServiceList->setCurrentRow(lineIndex);
}

int MainWindow::SelectedServiceData() const {
    const QListWidgetItem* item = m_pServiceList->currentItem();
    return item != nullptr && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

void MainWindow::ShowEndOfText(int controlId) {
    QPlainTextEdit* box = controlId == kBoxRawData ? m_pRawDataBox : controlId == kBoxStatus ? m_pStatusBox : nullptr;
    if (box == nullptr)
        return;
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
}

void MainWindow::SetTrayModes(int iconMode, int taskbarMode) {
    const bool iconChanged = m_Tray.SetTrayIconMode(iconMode);
    const bool taskbarChanged = m_Tray.SetTaskbarMode(taskbarMode);
    if (iconChanged || taskbarChanged)
        UpdateTrayState();
}

void MainWindow::UpdateTrayState() {
    m_pTrayIcon->setVisible(m_Tray.IconShown());
    // A hidden window has no taskbar button to take away; a minimized one keeps it in every mode
    // that lets it stay minimized. So only a window in view changes its button.
    if (!isVisible() || isMinimized())
        return;
    const bool skipTaskbar = !m_Tray.TaskbarButtonShown();
    if (skipTaskbar == windowFlags().testFlag(Qt::Tool))
        return;
    setWindowFlag(Qt::Tool, skipTaskbar);
    show();
}

void MainWindow::OnTrayRestore() {
    m_Tray.OnRestore();
    hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    UpdateTrayState();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized);
    if (isMinimized() && !wasMinimized) {
        // The window manager minimized already; undo or finish that as the tray modes say.
        switch (m_Tray.OnMinimize()) {
        case CTrayModes::MinimizeAction::Ignore:
            QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
            return;
        case CTrayModes::MinimizeAction::Hide:
            UpdateTrayState();
            QTimer::singleShot(0, this, [this] { hide(); });
            return;
        case CTrayModes::MinimizeAction::Minimize:
            UpdateTrayState();
            return;
        }
    } else if (!isMinimized() && wasMinimized && m_Tray.IsMinimized()) {
        m_Tray.OnRestore();
        UpdateTrayState();
    }
}

bool MainWindow::AskExitPassword(std::string& typed) {
    if (m_bSignalled)
        return false;
    CExitWarning warning(this);
    return warning.Run(typed);
}

void MainWindow::ShowSplash(const std::string& product, const std::string& version, int milliseconds) {
    if (m_bSignalled)
        return;
    CSplashDlg splash(FromWindows1252(product), FromWindows1252(version), milliseconds, this);
    splash.Run();
}

int MainWindow::RunLockCountdown(int seconds) {
    if (m_bSignalled)
        return CHalvorLockDialog::IDCANCEL;
    CHalvorLockDialog lock(seconds, m_nLockSecondMs, this);
    return lock.Run();
}

bool MainWindow::CloseRequested() const { return m_bSignalled || m_bCloseAsked; }

bool MainWindow::WaitUnlessClosing(std::uint32_t ms) {
    ++m_nWaits;
    platform::IClock& clock = platform::Clock();
    for (std::uint32_t left = ms; left > 0 && !CloseRequested();) {
        QCoreApplication::processEvents();
        const std::uint32_t slice = std::min(left, platform::IReopenDialog::kTickMs);
        clock.SleepMs(slice);
        left -= slice;
    }
    QCoreApplication::processEvents();
    --m_nWaits;
    return !CloseRequested();
}

void MainWindow::RunReopenWireFile(platform::IReopenDialog& dialog) {
    if (CloseRequested())
        return;
    ++m_nWaits;
    COpenWireFileDialog reopen(dialog, this);
    reopen.Run();
    --m_nWaits;
}

void MainWindow::ShowAbout() {
    CAboutDlg about(ControlText(kStaticVersion), ControlText(kStaticStarted), this);
    about.exec();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (m_pDlg)
            m_pDlg->OnCommand(event->key() == Qt::Key_Escape ? CHalvor32Dlg::IDCANCEL : CHalvor32Dlg::IDOK);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_bMayClose) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_nWaits > 0) {
        m_bCloseAsked = true;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* reopen = dynamic_cast<COpenWireFileDialog*>(widget); reopen != nullptr && reopen->isVisible())
                reopen->reject();
        }
        return;
    }
    // One exit warning at a time.
    if (m_pDlg == nullptr || m_bInClose)
        return;
    m_bInClose = true;
    m_pDlg->OnClose();
    m_bInClose = false;
    FinishIfEnded();
    if (m_bMayClose)
        event->accept();
}

void MainWindow::OnTick() {
    if (m_pDlg == nullptr || m_nWaits > 0)
        return;
    m_pDlg->OnTimer(CHalvor32Dlg::kCaptureTimer);
    FinishIfEnded();
    if (m_bCloseAsked && !m_bMayClose) {
        m_bCloseAsked = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void MainWindow::FinishIfEnded() {
    if (m_pDlg == nullptr || !m_pDlg->IsEnded())
        return;
    m_Timer.stop();
    m_pTrayIcon->hide();
    m_bMayClose = true;
    hide();
    if (m_pLoop != nullptr)
        m_pLoop->quit();
}

void MainWindow::CloseForSignal() {
    m_bSignalled = true;
    // Every open dialog gives way: the lock countdown chooses Exit, the exit warning is cancelled.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible())
            dialog->reject();
    }
    if (m_pDlg == nullptr || m_pLoop == nullptr)
        return;
    // Inside a tick the logic closes when the tick ends.
    m_pDlg->CloseDown();
    FinishIfEnded();
}

void MainWindow::RunModal() {
    if (m_pDlg == nullptr)
        return;
    if (m_bSignalled) {
        m_pDlg->CloseDown();
        FinishIfEnded();
        return;
    }
    QEventLoop loop;
    m_pLoop = &loop;
    show();
    m_Timer.start(CHalvor32Dlg::kTimerPeriodMs);
    if (!m_pDlg->IsEnded())
        loop.exec();
    m_pLoop = nullptr;
    FinishIfEnded();
}

} // namespace gui
