// Once the close has set its deadline and it has passed, no operation of an FTP folder goes to the
// server any more: the download with its time, the item's audio names and the list file fail at
// once, without the server's pacing, and leave the server's files as they were.
#include "capture/FtpFolderAccess.h"

#include "capture/FolderInput.h"
#include "capture/FolderScan.h"
#include "platform/Clock.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FtpFolderDeadlineTest, AfterTheClosesDeadlineNoOperationReachesTheServer) {
    testsupport::TempDir root;
    std::filesystem::create_directory(root / "in");
    const std::string list = std::string("in/") + CFolderInput::kScanTwiceListName;
    testsupport::WriteServedFile(root / "in/a.txt", "story");
    testsupport::WriteServedFile(root / "in/item.xml", "<link OriginalFileName=\"a.wav\"/>");
    testsupport::WriteFileBytes(root / list, "a.txt,1,5,0,1\r\n");
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    ASSERT_TRUE(server.IsReady());
    testsupport::SkipClock clock;
    platform::ScopedClock useClock(clock);
    testsupport::CloseFtpClientPool();

    CFtpFolderAccess access("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|s3cret|\\");
    ASSERT_NE(access.List({}), nullptr);
    // Listed unchanged for longer than a listing's minute: its download needs no time of its own.
    clock.Skip(2 * CFtpFolderAccess::kTimeGrainMs);
    const std::vector<FolderEntry>* listed = access.List({});
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->size(), 3u);
    access.FinishBy(platform::Clock().MonotonicMs());
    const std::uint64_t slept = clock.SleptMs();

    FolderRead read;
    read.name = "a.txt";
    read.version.size = 5;
    read.max = 100;
    std::string bytes;
    EXPECT_EQ(access.Read(read, bytes), IFolderAccess::ReadResult::Failed);
    std::vector<tagSCAN_TWICE_FILES> entries;
    access.ReadList(entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(access.WriteList("b.txt,1,5,0,1\r\n", true));
    FolderScanRules rules;
    rules.files = FolderFiles::WithReferencedFiles;
    for (const FolderEntry& entry : *listed)
        if (entry.name == "item.xml")
            access.Companion(rules, entry);
    EXPECT_FALSE(access.ReferencesReady("item.xml"));

    EXPECT_EQ(clock.SleptMs(), slept) << "no pacing after the deadline";
    EXPECT_EQ(testsupport::ReadFileBytes(root / list), "a.txt,1,5,0,1\r\n");
    testsupport::CloseFtpClientPool();
}

} // namespace
