// The widget tests share one application object on the offscreen platform: no display needed. The
// base folder is a fresh temporary folder, as for every test program (tests/support/TestMain.cpp).
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    const testsupport::TempDir base;
    platform::SetBaseFolder(base.Path());
    return RUN_ALL_TESTS();
}
