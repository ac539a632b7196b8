// The main of every test program: the station's base folder is a fresh temporary folder for the
// whole run, so what a test makes beside it (a drive's stand-in "C:" as BASE/C/, a dump in
// "c:\Temp\") never lands in the folder the program was started from.
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const testsupport::TempDir base;
    platform::SetBaseFolder(base.Path());
    return RUN_ALL_TESTS();
}
