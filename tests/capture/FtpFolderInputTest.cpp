// A watched folder on a real FTP server (pyftpdlib on loopback), paced by a clock that skips its
// sleeps.
#include "access/FtpClientPool.h"
#include "capture/ComWireService.h"
#include "capture/FtpFolderInput.h"
#include "platform/Clock.h"
#include "support/ServerProcess.h"
#include "support/ServiceContext.h"
#include "support/SkipClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class FtpFolderInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        std::filesystem::create_directory(root / "in");
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        CloseFtpClientPool();
    }
    void TearDown() override { CloseFtpClientPool(); }

    std::unique_ptr<CComWireService> FolderService(bool scanTwice) {
        auto service = std::make_unique<CComWireService>(context);
        service->ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|s3cret|" +
                                    (scanTwice ? ",ScanTwice" : ""),
                                100);
        service->SetEndMarkers(nullptr, nullptr, nullptr, true);
        return service;
    }
    // One poll: the block it read, empty when none.
    static std::string ReadBlock(CComWireService& service) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        service.ReadInput(&raw, &n, false);
        std::string block(reinterpret_cast<const char*>(service.m_InputBuffer.get()), static_cast<std::size_t>(service.m_nInputCount));
        service.m_nInputPos = service.m_nInputCount;
        return block;
    }

    testsupport::TempDir root;
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    testsupport::ServiceContext context;
};

TEST_F(FtpFolderInputTest, FilesUnchangedForMoreThanTheMinimumAreReadOldestFirstAndDeletedOnTheServer) {
    WriteFileBytes(root / "in/new.txt", "newer story");
    WriteFileBytes(root / "in/old.txt", "older story");
    WriteFileBytes(root / "in/song.mp3", "audio");
    // Within the last months, so the listing gives the minute and not only the day.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(root / "in/new.txt", now - std::chrono::hours(1));
    std::filesystem::last_write_time(root / "in/old.txt", now - std::chrono::hours(2));
    auto service = FolderService(true);
    ASSERT_NE(dynamic_cast<CFtpFolderInput*>(service->Input()), nullptr);

    // Seen once, twice: not yet; the third unchanged scan passes the minimum of two.
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(ReadBlock(*service), "");
    // The list file went to the server with the folder.
    const std::string list = ReadFileBytes(root / "in/$HalvorScanTwice.dat");
    EXPECT_EQ(list.rfind("new.txt,", 0), 0u) << list;
    EXPECT_NE(list.find(",11,0,2\r\nold.txt,"), std::string::npos) << list;
    EXPECT_EQ(list.substr(list.size() - 9), ",11,0,2\r\n") << list;
    EXPECT_EQ(ReadBlock(*service), "older story");
    EXPECT_FALSE(std::filesystem::exists(root / "in/old.txt"));
    EXPECT_EQ(ReadBlock(*service), "newer story");
    EXPECT_FALSE(std::filesystem::exists(root / "in/new.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "in/song.mp3"));  // never taken

    // A restarted service takes the list up again from the server.
    WriteFileBytes(root / "in/$HalvorScanTwice.dat", "later.txt,1700000000,5,1,7\n");
    WriteFileBytes(root / "in/later.txt", "later");
    auto restarted = FolderService(true);
    EXPECT_EQ(ReadBlock(*restarted), "");
    auto* input = dynamic_cast<CFtpFolderInput*>(restarted->Input());
    ASSERT_EQ(input->m_ScanTwiceFiles.size(), 1u);
    EXPECT_EQ(input->m_ScanTwiceFiles[0].strName, "later.txt");
}

} // namespace
