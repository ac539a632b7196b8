// The reopen dialog in the operator's window, on the offscreen platform.
#include "app/IndexRebuildBox.h"
#include "foundation/StatusLog.h"
#include "gui/MainWindow.h"
#include "gui/OpenWireFileDlg.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "support/TempDir.h"
#include "wirefile/WireBytes.h"
#include "wirefile/WireFile.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(OpenWireFileDialogTest, ShowsItsCountdownTextsAndEndsOnOkOrOnceTheFileOpens) {
    testsupport::TempDir dir;
    const std::string data = dir / "WIRE.DAT";
    wirebytes::WriteNewStore(data, dir / "WIRE.IDX");
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    bool away = true;
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        // Parsed as (Open of the data path while away) ? EIO : 0, where 0 injects no fault. Only
        // opens of WIRE.DAT fail, and only while away is set.
        return op == platform::FileOp::Open && path == data && away ? EIO : 0;
    });
    gui::MainWindow window;
    CStatusLog log;
    app::IndexRebuildBox indexRebuild(window);
    CWireFile wire(log, &window, &indexRebuild);
    // The first open fails under the fault, which leaves the reopen dialog something to do.
    ASSERT_FALSE(wire.Open(data, false, static_cast<int>(wirebytes::kNewStoreSlots)));

    // The operator's OK ends it whatever the file does.
    QStringList shown;
    // Records the title and every label, then clicks OK at once. The manual clock has not moved,
    // so the elapsed text reads 0 seconds.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown << dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            shown << label->text();
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    wire.RunReopenDialog(true);
    EXPECT_EQ(shown, (QStringList{"Reopening WireFile",
                                  "We lost acces to the WireFile. We are trying to reopen it. You may want to check "
                                  "your network connectivity.",
                                  "Trying again in 10 seconds.", "So far we have been trying for 0 seconds."}));
    // OK ended the dialog, but the file is still closed because the fault is still active.
    EXPECT_FALSE(wire.IsDataFileOpen());

    // The share comes back: the next attempt, ten seconds on, opens the file and ends the dialog.
    away = false;
    QTimer advance;
    QObject::connect(&advance, &QTimer::timeout, [&] { clock.Advance(1000); });
    // Every 20 ms of real time the manual clock moves one second, so the ten-second retry comes
    // after about ten ticks. The dialog then ends by itself once the open succeeds.
    advance.start(20);
    wire.RunReopenDialog(true);
    EXPECT_TRUE(wire.IsDataFileOpen());
    EXPECT_TRUE(wire.IsOpen());
    EXPECT_EQ(window.ControlText(1016), QStringLiteral("No"));
}

TEST(OpenWireFileDialogTest, TheWindowsCloseEndsTheWaitsAtOnce) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    gui::MainWindow window;
    window.show();
    const std::uint64_t start = clock.MonotonicMs();
    // The wait moves the manual clock forward by exactly the 300 ms asked for.
    EXPECT_TRUE(window.WaitUnlessClosing(300));
    EXPECT_EQ(clock.MonotonicMs() - start, 300u);
    // Queued on the window so the close request arrives while the long wait below is processing
    // events.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    // The close ends the 600000 ms wait early with false, well under one second of clock time.
    EXPECT_FALSE(window.WaitUnlessClosing(600000));
    EXPECT_LT(clock.MonotonicMs() - start, 1000u);
    EXPECT_TRUE(window.CloseRequested());
    EXPECT_TRUE(window.isVisible());  // the close itself waits for the tick to end
}

} // namespace
