// A watched folder named in the settings file without a root ("Service1=105,IN") is a folder of the
// base folder, run by the headless station as a program: its story is stored, and a relative
// folder that is not there is named once in the dead-feed line.
#include "HeadlessStation.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using e2e::StationFolder;

TEST(RelativeFolderStationTest, AFolderNamedWithoutARootIsReadFromTheBaseFolder) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    ASSERT_TRUE(platform::MakeDirectory(station.base / "IN"));
    // The type's stories start at their priority and category.
    testsupport::WriteFileBytes(station.base / "IN/1.txt", "u i RELATIVE 04-11 0123\r\nBody of the story.\r\n");
    station.WriteSettings(station.Settings("Service1=105,IN\r\nService2=2,Missing\\Feed,ScanTwice\r\n") +
                          "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n");

    testsupport::Program headless = testsupport::StartHeadless(station.base.Path(), {"NoSplash", "NoLockWait"});
    ASSERT_TRUE(headless.Started());
    const std::string missing = "Service2 cannot list its folder " + station.base / "Missing/Feed/: No such file or directory";
    // The file is deleted off the tick once its story is stored: a moment after its line.
    EXPECT_TRUE(headless.WaitWhileRunning([&] {
        return station.Logged("Received RELATIVE") && station.Logged(missing) &&
               !platform::PathExists(station.base / "IN/1.txt");
    })) << headless.Out();
    EXPECT_FALSE(platform::PathExists(station.base / "IN/1.txt"));
    headless.Signal(SIGTERM);
    EXPECT_EQ(headless.Wait(), 0);
    for (const std::string& line : station.LogLines())
        EXPECT_EQ(line.find("is not a number"), std::string::npos) << line;
}

} // namespace
