// The download helpers as real processes: a recording script stands in for the helper program.
#include "app/DownloadHelpers.h"

#include "support/DownloadRecorder.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::RecordedDownloads;

// Every request in these tests shares the destination, user and password; only the file at the end
// of the address changes.
DownloadRequest Audio(const std::string& file) {
    return {"http://media.example/audio/" + file, "W:\\Wire\\Audio\\", "reader", "pa55"};
}

// The command line the recorder should log for Audio(file): the program path first, then the four
// key=value arguments in this order.
std::vector<std::string> Arguments(const std::string& program, const std::string& file) {
    return {program, "SourceFilename=http://media.example/audio/" + file, "DestPath=W:\\Wire\\Audio\\",
            "UserID=reader", "Password=pa55"};
}

TEST(DownloadHelpersTest, StartsTheHelperWithItsArgumentsAndReapsIt) {
    testsupport::TempDir folder;
    const std::string program = folder / "Dunmarrow.exe";
    testsupport::WriteDownloadRecorder(program, false);
    CDownloadHelpers helpers;

    // Blanks, quotation marks and a semicolon stay inside their argument: no shell reads them.
    const DownloadRequest odd{"http://h/a b\";touch x.mp3", "C:\\My Audio\\", "", ""};
    helpers.Request(program, odd);
    // Request starts the helper at once; only Pass reaps a finished one, which is what brings
    // Running back to zero.
    EXPECT_EQ(helpers.Running(), 1u);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        helpers.Pass();
        return helpers.Running() == 0;
    }));
    EXPECT_EQ(RecordedDownloads(folder.Path()),
              (std::vector<std::vector<std::string>>{{program, "SourceFilename=http://h/a b\";touch x.mp3",
                                                      "DestPath=C:\\My Audio\\", "UserID=", "Password="}}));
}

TEST(DownloadHelpersTest, AtMostEightRunAndAnAddressWaitsForItsRunningHelper) {
    testsupport::TempDir folder;
    const std::string program = folder / "Dunmarrow.exe";
    testsupport::WriteDownloadRecorder(program, true);
    CDownloadHelpers helpers;

    // Ten distinct files fill the eight running places and leave clip8 and clip9 waiting. The
    // repeated clip0 waits as well, since its address is still running; the repeated clip9 is
    // dropped because it already waits, so Waiting is 3.
    for (int i = 0; i < 10; ++i)
        helpers.Request(program, Audio("clip" + std::to_string(i) + ".mp3"));
    helpers.Request(program, Audio("clip0.mp3"));
    helpers.Request(program, Audio("clip9.mp3"));  // already waiting: asked once
    ASSERT_TRUE(testsupport::WaitUntil([&] { return RecordedDownloads(folder.Path()).size() == 8; }));
    helpers.Pass();
    EXPECT_EQ(helpers.Running(), 8u);
    EXPECT_EQ(helpers.Waiting(), 3u);

    // Lets the recorded helpers end, so that Pass can reap them and start the three that wait.
    testsupport::ReleaseDownloads(folder.Path());
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        helpers.Pass();
        return helpers.Running() == 0 && helpers.Waiting() == 0;
    }));
    // Eleven runs in all, clip0 twice, sorted so they match the recorded runs whatever order they
    // started in.
    std::vector<std::vector<std::string>> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(Arguments(program, "clip" + std::to_string(i) + ".mp3"));
    expected.push_back(Arguments(program, "clip0.mp3"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RecordedDownloads(folder.Path()), expected);
}

TEST(DownloadHelpersTest, AMissingProgramIsGivenUpWithoutATrace) {
    testsupport::TempDir folder;
    CDownloadHelpers helpers;
    // The program does not exist: after one Pass nothing is running and nothing is queued for
    // another try.
    helpers.Request(folder / "Dunmarrow.exe", Audio("clip.mp3"));
    helpers.Pass();
    EXPECT_EQ(helpers.Running(), 0u);
    EXPECT_EQ(helpers.Waiting(), 0u);
}

} // namespace
