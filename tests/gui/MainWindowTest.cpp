// The operator window over the station's logic, on the offscreen platform.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"
#include "gui/AboutDlg.h"
#include "gui/ExitWarning.h"
#include "gui/HalvorLockDialog.h"
#include "gui/MainWindow.h"
#include "gui/SplashDlg.h"
#include "gui/Windows1252.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs `act` on the modal dialog that the next event loop shows; `act` must end it.
void InNextModal(std::function<void(QDialog&)> act) {
    // The zero-delay timer fires only after the caller's modal dialog has started its own event
    // loop, so activeModalWidget then returns that dialog. If nothing is modal when the timer
    // fires, act is skipped. Otherwise act must close the dialog itself, or the caller's exec
    // never returns.
    QTimer::singleShot(0, [act = std::move(act)] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
    });
}

// Splits on '\n' only, so a trailing line feed would add an empty last element. The line-count
// checks below therefore also prove that the box text ends without a line break.
QStringList Lines(const QPlainTextEdit* box) { return box->toPlainText().split(QLatin1Char('\n')); }

// Each test gets a fresh temporary folder, a window and the dialog logic bound to it, in that
// order of construction.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        // Resets the global application object so options set by an earlier test, such as
        // m_bEasyExit, do not carry over.
        g_theApp = CHalvor32App{};
        window.Attach(dlg);
        // Both paths point into this test's temporary folder, so profile writes never touch
        // another test's INI file.
        dlg.Startup().m_strBaseDir = dir.Path();
        dlg.Startup().m_strIniPath = dir / "HALVFEED.INI";
    }
    // Resets the global again on the way out, so whatever runs next starts from defaults.
    ~MainWindowTest() override { g_theApp = CHalvor32App{}; }

    void Append(const std::string& bytes) {
        // The test strings hold raw bytes; the cast lets bytes such as 0x93 reach the data window
        // unchanged.
        dlg.AppendToDataWindow(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    testsupport::TempDir dir;
    gui::MainWindow window;
    // Declared after window because it takes the window by reference. Members are destroyed in
    // reverse order, so dlg goes before the window it uses.
    CHalvor32Dlg dlg{window};
};

// Fifteen lines go in and ten remain: the oldest kept is 15 - 10 + 1 = 6. endsWith allows for
// whatever the box puts in front of each text.
TEST_F(MainWindowTest, StatusBoxShowsTheNewestTenLines) {
    for (int i = 1; i <= 15; ++i)
        dlg.AddStatusLine("status " + std::to_string(i), false);
    // The box is read only after the flush.
    dlg.FlushStatusLog();

    const QStringList lines = Lines(window.StatusBox());
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("status 6")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("status 15")));
}

// Each text's own trailing "\n" or "\r\n" is dropped, so three texts give exactly three lines and
// no empty ones between them.
TEST_F(MainWindowTest, AStatusTextsOwnLineEndIsNoLineOfItsOwn) {
    dlg.AddStatusLine("Service4 failed to read RSS file.\n", false);
    dlg.AddStatusLine("ended in CR LF\r\n", false);
    dlg.AddStatusLine("plain", false);
    dlg.FlushStatusLog();

    const QStringList lines = Lines(window.StatusBox());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Service4 failed to read RSS file.")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("ended in CR LF")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("plain")));
}

// Twenty-five CRLF lines plus one unterminated line make 26. The last 20 start at 26 - 20 + 1 = 7.
// The unterminated last line is still shown.
TEST_F(MainWindowTest, RawBoxKeepsTheLastTwentyLinesAsWindows1252) {
    for (int i = 1; i <= 25; ++i)
        Append("raw " + std::to_string(i) + "\r\n");
    // 0x93, 0x94 and 0xE9 are Windows-1252 bytes; the expected text below shows the characters
    // they must become.
    Append("\x93quoted\x94 caf\xE9");

    // CRLF in the raw data shows as a single '\n' in the box, so lines compare without '\r'.
    const QStringList lines = Lines(window.RawDataBox());
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.front(), QStringLiteral("raw 7"));
    EXPECT_EQ(lines.back(), QString::fromUtf8(u8"\u201Cquoted\u201D caf\u00E9"));
}

TEST_F(MainWindowTest, Windows1252BytesBecomeTheirCharacters) {
    struct Case {
        unsigned char byte;
        char16_t shown;
    };
    // The table shows that ASCII passes unchanged and the Windows-1252 high range maps to its
    // characters. The unassigned 0x81 and 0x8D keep the same-valued code point, and NUL stays one
    // character.
    for (const Case c : {Case{0x41, u'A'}, Case{0x80, u'\u20AC'}, Case{0x81, u'\u0081'}, Case{0x8A, u'\u0160'},
                         Case{0x8D, u'\u008D'}, Case{0x92, u'\u2019'}, Case{0x96, u'\u2013'}, Case{0x99, u'\u2122'},
                         Case{0x9F, u'\u0178'}, Case{0xA0, u'\u00A0'}, Case{0xFF, u'\u00FF'}, Case{0x00, u'\0'}}) {
        // Built with std::string(1, ch) so that the NUL case is still a one-byte input and not an
        // empty string.
        const QString text = gui::FromWindows1252(std::string(1, static_cast<char>(c.byte)));
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text.at(0).unicode(), c.shown) << int(c.byte);
    }
}

TEST_F(MainWindowTest, SelectingAnotherServiceEmptiesTheRawBoxAndClearsLoopBack) {
    window.AddServiceLine("2,1,9600,N,8,1", 0);
    window.AddServiceLine("2,\\\\wires\\in", 4);
    // A selection made by the logic must not trigger the clearing tested below; otherwise the raw
    // line and the loop-back tick set next would be wiped at once.
    window.SelectServiceLine(0);  // the logic's own choice is no operator's selection change
    Append("line one\r\n");
    window.LoopBackBox()->setChecked(true);
    // Copies the window's controls into the logic, so LoopBack() reports the tick that was just
    // set.
    dlg.UpdateData(true);
    ASSERT_EQ(window.SelectedServiceData(), 0);
    ASSERT_EQ(window.RawDataBox()->toPlainText(), QStringLiteral("line one\n"));
    ASSERT_TRUE(dlg.LoopBack());

    // setCurrentRow raises the list's change signal as an operator's click would. Unlike
    // SelectServiceLine, it empties the raw box and clears loop-back in both the window and the
    // logic.
    window.ServiceList()->setCurrentRow(1);

    EXPECT_EQ(window.SelectedServiceData(), 4);
    EXPECT_EQ(window.RawDataBox()->toPlainText(), QString());
    EXPECT_FALSE(window.LoopBackBox()->isChecked());
    EXPECT_FALSE(dlg.LoopBack());
}

TEST_F(MainWindowTest, MinimizeToSysTrayIsWrittenWhenClicked) {
    // The profile starts at "Yes" with the box ticked, so the one click must toggle both to the
    // "No" state.
    platform::WritePrivateProfileString("Halvor32", "Minimize To System Tray", "Yes", dlg.Startup().m_strIniPath);
    window.MinimizeToTrayBox()->setChecked(true);
    // Shown so the mouse click reaches a visible widget.
    window.show();

    QTest::mouseClick(window.MinimizeToTrayBox(), Qt::LeftButton);

    EXPECT_FALSE(window.MinimizeToTrayBox()->isChecked());
    // 300 is the size of the read buffer. "No" can only come from the click's write, since the
    // default given here is empty.
    EXPECT_EQ(platform::GetPrivateProfileString("Halvor32", "Minimize To System Tray", "", 300, dlg.Startup().m_strIniPath), "No");
}

TEST_F(MainWindowTest, ExitWarningHidesWhatIsTyped) {
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString caption;
    // Records the caption and echo mode from inside the modal warning, types a word and then
    // cancels.
    InNextModal([&](QDialog& dialog) {
        caption = dialog.windowTitle();
        auto* box = dialog.findChild<QLineEdit*>();
        echo = box->echoMode();
        QTest::keyClicks(box, QStringLiteral("secret"));
        dialog.reject();
    });
    std::string typed = "untouched";
    // A cancelled warning returns false and leaves the caller's string as it was, even though text
    // was typed.
    EXPECT_FALSE(window.AskExitPassword(typed));
    EXPECT_EQ(caption, QStringLiteral("Warning!"));
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(typed, "untouched");
}

TEST_F(MainWindowTest, CloseNeedsTheExitPasswordInAnyCase) {
    struct Case {
        const char* typed;
        bool ok;
        bool exits;
    };
    // Cancel with the right word keeps the window open, as does OK with a wrong word. Only OK with
    // "WIRE" ends the logic and hides the window.
    for (const Case c : {Case{"wire", false, false}, Case{"wrong", true, false}, Case{"WIRE", true, true}}) {
        SCOPED_TRACE(testing::Message() << c.typed << (c.ok ? " OK" : " Cancel"));
        // Each case gets its own window and logic so that a case which ends them cannot affect the
        // next one. It reuses the fixture's INI path.
        gui::MainWindow caseWindow;
        CHalvor32Dlg caseDlg{caseWindow};
        caseWindow.Attach(caseDlg);
        caseDlg.Startup().m_strBaseDir = dir.Path();
        caseDlg.Startup().m_strIniPath = dlg.Startup().m_strIniPath;
        caseWindow.show();
        InNextModal([&](QDialog& dialog) {
            QTest::keyClicks(dialog.findChild<QLineEdit*>(), QString::fromLatin1(c.typed));
            c.ok ? dialog.accept() : dialog.reject();
        });

        // close() shows the exit warning modally, and the queued action answers it. The close
        // completes only if that answer allows the exit.
        caseWindow.close();

        EXPECT_EQ(caseDlg.IsEnded(), c.exits);
        EXPECT_EQ(caseWindow.isVisible(), !c.exits);
    }
}

TEST_F(MainWindowTest, TrayIconOffersRestoreCloseAndAbout) {
    // Built even where no tray is shown (here), so its texts are the ones a real tray gets.
    auto* icon = window.findChild<QSystemTrayIcon*>();
    // The tray icon exists as a child of the window even on the offscreen platform, where no tray
    // is shown.
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Kestravon - Halvor"));
    QMenu* menu = icon->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (const QAction* action : menu->actions())
        items << action->text();
    // The order matters: the trigger below picks "&Close" by its index.
    EXPECT_EQ(items, QStringList({"&Restore", "&Close", "&About"}));
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("&Restore"));

    // "&Close" restores the window first, so the exit warning has it in view.
    window.show();
    // Minimised first, so that seeing the window restored while the warning is up proves "&Close"
    // restored it.
    window.showMinimized();
    QString asked;
    bool shownWhileAsked = false;
    InNextModal([&](QDialog& dialog) {
        asked = dialog.windowTitle();
        // Read inside the dialog's own loop, which is while the warning is being asked.
        shownWhileAsked = window.isVisible() && !window.isMinimized();
        dialog.reject();
    });
    // Index 1 is "&Close" by the order checked above.
    menu->actions().at(1)->trigger();

    EXPECT_EQ(asked, QStringLiteral("Warning!"));
    EXPECT_TRUE(shownWhileAsked);
    // Cancelling the warning from the tray leaves the logic running.
    EXPECT_FALSE(dlg.IsEnded());
}

TEST_F(MainWindowTest, EasyExitClosesWithoutTheWarning) {
    // With easy exit set, close() must end the logic without the password warning.
    g_theApp.m_bEasyExit = 1;
    window.show();
    bool warned = false;
    InNextModal([&](QDialog& dialog) {
        warned = true;
        dialog.reject();
    });

    window.close();

    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_FALSE(window.isVisible());
    // Lets the queued single-shot fire now. No dialog is modal any more, so its action is skipped,
    // and warned stays false unless close() had shown a dialog.
    QApplication::processEvents();
    EXPECT_FALSE(warned);
}

TEST_F(MainWindowTest, EnterAndEscDoNothing) {
    window.AddServiceLine("2,1,9600,N,8,1", 0);
    window.SelectServiceLine(0);
    window.show();
    Append("kept\r\n");
    window.LoopBackBox()->setChecked(true);
    bool dialogShown = false;
    InNextModal([&](QDialog& dialog) {
        dialogShown = true;
        dialog.reject();
    });

    // Return, Enter and Escape go to both the window and the service list. Either could otherwise
    // accept or reject the window, or start the close path.
    for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.ServiceList())})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    // Flushes the queued single-shot so it cannot fire inside a later test's dialog.
    QApplication::processEvents();

    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(window.LoopBackBox()->isChecked());
    // The raw text and the loop-back tick survive the keys, so no key cleared or reselected the
    // service.
    EXPECT_EQ(window.RawDataBox()->toPlainText(), QStringLiteral("kept\n"));
}

TEST_F(MainWindowTest, LockDialogCountsDownThenCapturesUnlessTheOperatorExits) {
    gui::CHalvorLockDialog lock(60);
    EXPECT_EQ(lock.windowTitle(), QStringLiteral("WARNING! FILE LOCK DETECTED"));
    EXPECT_EQ(lock.CountdownText(), QStringLiteral("60 Seconds"));
    // Each tick takes one second off the shown count.
    lock.OnTimer();
    EXPECT_EQ(lock.CountdownText(), QStringLiteral("59 Seconds"));

    // Shortens each counted second to 1 ms, so a three-second countdown runs out almost at once
    // and returns IDOK.
    window.SetLockSecondMs(1);
    EXPECT_EQ(window.RunLockCountdown(3), gui::CHalvorLockDialog::IDOK);

    // Exit, Enter (the default button) and Esc all choose Exit.
    const std::vector<std::function<void(QDialog&)>> exits{
        [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>(), Qt::LeftButton); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    // With 60-second-long seconds the countdown cannot run out during the test, so only the
    // operator's action ends it.
    window.SetLockSecondMs(60000);
    for (const auto& exit : exits) {
        // findChild returns the first push button; the test relies on that being the Exit button.
        InNextModal(exit);
        EXPECT_EQ(window.RunLockCountdown(60), gui::CHalvorLockDialog::IDCANCEL);
    }
}

TEST_F(MainWindowTest, SignalClosesWithoutThePassword) {
    window.AddServiceLine("2,1,9600,N,8,1", 0);
    // Queued on the window so it runs once RunModal's loop is going. InNextModal must be queued
    // before close(), because close() blocks in the warning's modal loop.
    QTimer::singleShot(0, &window, [&] {
        // The action does not close the dialog itself. CloseForSignal must end the open warning
        // and the window without any password.
        InNextModal([&](QDialog&) { window.CloseForSignal(); });  // a shutdown while the warning is open
        window.close();
    });

    // Returns only after the close, driven by the timer above, has ended the logic.
    window.RunModal();

    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(dlg.ShownStatusText().find("Exiting Halvor32") != std::string::npos, true);
    // Once signalled, no dialog waits for an operator any more.
    EXPECT_EQ(window.RunLockCountdown(60), gui::CHalvorLockDialog::IDCANCEL);
}

// The real start-up on a copy of the demo base folder.
class DemoStartupTest : public ::testing::Test {
protected:
    // The previous base folder is saved before the switch so the destructor can restore it for
    // later tests.
    DemoStartupTest() : m_previousBase(platform::BaseFolder()) {
        platform::SetBaseFolder(dir.Path());
        platform::MakeDirectory(dir / "HALVFEED");
        // HALVOR_DEMO_DIR and HALVOR_BIN_DIR come from the build. Only the INI is copied into the
        // temporary HALVFEED folder.
        testsupport::WriteFileBytes(dir / "HALVFEED/HALVFEED.INI",
                                    testsupport::ReadFileBytes(HALVOR_DEMO_DIR "/HALVFEED/HALVFEED.INI"));
        // The demo's store, as scripts/run.sh makes it (smaller).
        const std::string makeStore = std::string(HALVOR_BIN_DIR "/halvor32-mkwire ") + dir.Path() +
                                      "C/Kestravon/Wire/WIRE.DAT 64 2048 >/dev/null";
        // The folders must exist before the tool runs, as it writes its file into the last of
        // them.
        platform::MakeDirectory(dir / "C");
        platform::MakeDirectory(dir / "C/Kestravon");
        platform::MakeDirectory(dir / "C/Kestravon/Wire");
        // A non-zero exit status from the shell command fails the fixture but does not stop it.
        EXPECT_EQ(std::system(makeStore.c_str()), 0);
        g_theApp = CHalvor32App{};
    }
    ~DemoStartupTest() override {
        // Undoes every global the start-up may have set (application options, base folder, drive
        // folders and COM ports file), so tests after this one see defaults.
        g_theApp = CHalvor32App{};
        platform::SetBaseFolder(m_previousBase);
        platform::ClearDriveFolders();
        platform::SetComPortsFile("");
    }

    // The lines the service list must show: the demo's "Service%u" values in order.
    QStringList DemoServices() const {
        QStringList services;
        // Reads Service1 up to kMaxServices with a 380-byte buffer. Empty values are skipped, so
        // gaps in the numbering add no row.
        for (int n = 1; n <= CHalvor32Dlg::kMaxServices; ++n) {
            const std::string value = platform::GetPrivateProfileString(
                "Halvor32", "Service" + std::to_string(n), "", 380, dir / "HALVFEED/HALVFEED.INI");
            if (!value.empty())
                services << gui::FromWindows1252(ServiceDisplayText(value));
        }
        return services;
    }

    testsupport::TempDir dir;

private:
    std::string m_previousBase;
};

TEST_F(DemoStartupTest, ListsTheServicesAndShowsTheSplashUnlessNoSplash) {
    for (const bool noSplash : {true, false}) {
        SCOPED_TRACE(noSplash ? "NoSplash" : "with splash");
        gui::MainWindow window;
        CHalvor32Dlg dlg{window};
        window.Attach(dlg);
        // The command line always has two words. In the splash run, "NoLockWait" takes the place
        // of "NoSplash".
        const char* words[] = {"halvor32", noSplash ? "NoSplash" : "NoLockWait"};
        g_theApp.ReadCommandLine(2, words);
        // Every dialog that start-up shows, ended as soon as it is seen.
        QStringList shown;
        QTimer watcher;
        // Polls every millisecond for any modal dialog that start-up shows and accepts it. A
        // splash adds its product and version texts; any other dialog adds its title.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            if (auto* splash = dynamic_cast<gui::CSplashDlg*>(dialog))
                shown << splash->ProductText() << splash->VersionText();
            else
                shown << dialog->windowTitle();
            dialog->accept();
        });
        watcher.start(1);

        // Runs the real start-up. With NoSplash set, no modal dialog may appear at all, so shown
        // stays empty.
        dlg.OnInitDialog();
        watcher.stop();

        EXPECT_FALSE(dlg.IsEnded());
        EXPECT_EQ(shown, noSplash ? QStringList() : QStringList({"Halvorfeed", "Version 12.568"}));
        QStringList listed;
        for (int row = 0; row < window.ServiceList()->count(); ++row)
            listed << window.ServiceList()->item(row)->text();
        EXPECT_FALSE(listed.isEmpty());
        EXPECT_EQ(listed, DemoServices());
        // After start-up, the first row is the selected service.
        EXPECT_EQ(window.SelectedServiceData(), window.ServiceList()->item(0)->data(Qt::UserRole).toInt());

        QString aboutStarted;
        InNextModal([&](QDialog& dialog) {
            aboutStarted = dynamic_cast<gui::CAboutDlg&>(dialog).StartTimeText();
            dialog.accept();
        });
        // The About dialog is answered from inside its modal loop; its start time must equal the
        // text of the window's control 1015.
        window.ShowAbout();
        EXPECT_FALSE(aboutStarted.isEmpty());
        EXPECT_EQ(aboutStarted, window.ControlText(1015));
        // Ends this run's logic before its window and dialog leave scope, so the second run starts
        // clean.
        dlg.CloseDown();
    }
}

} // namespace
