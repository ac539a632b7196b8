// Services that read a URL, through the station's tick: no tick waits on a server, a feed story
// whose item page is on its way is stored by a later tick, and the close calls off what still
// hangs.
#include "app/Halvor32Dlg.h"
#include "capture/UrlInput.h"
#include "foundation/Settings.h"
#include "parsers/APService.h"
#include "app/FeedReaders.h"
#include "platform/FileFault.h"
#include "support/HttpTestServer.h"
#include "support/StationFixture.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wirebytes;

class UrlServicesTest : public testsupport::StationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        dlg.Startup().m_strBaseDir = dir.Path();
        OpenStore();
    }

    // Service `number` (in slot number - 1) of `wireType`, polling `path` on the server.
    CAPService& AddFeed(int number, int wireType, const std::string& path) {
        auto made = std::make_unique<CAPService>(dlg, static_cast<std::uint16_t>(wireType), CreateFeedReader(wireType, dlg));
        made->m_nServiceNumber = number;
        made->ConfigureInput(std::to_string(wireType) + "," + server.Url(path), 100);
        made->ReadSettings("Service" + std::to_string(number), iniPath);
        CAPService& service = *made;
        dlg.SetService(number - 1, std::move(made));
        return service;
    }
    // Ticks until `done` holds after a tick.
    bool TickUntil(const std::function<bool()>& done) {
        return testsupport::WaitUntil([&] {
            dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
            return done();
        });
    }
    std::size_t Requests(const std::string& target) const {
        std::size_t count = 0;
        for (const auto& request : server.Requests())
            count += request.target == target ? 1 : 0;
        return count;
    }
    std::vector<std::string> StoredSlugs() const {
        return wirebytes::StoredSlugs(testsupport::ReadFileBytes(DataPath()));
    }
    std::string Marker(int number) const {
        return GetIniString("Service" + std::to_string(number), "Last Read GUID", "<none>", iniPath, false);
    }
    std::string Feed(const std::string& pagePath) const {
        return "<rss><channel><item><title>Held item</title><guid>g-1</guid><link>" + server.Url(pagePath) +
               "</link></item></channel></rss>";
    }

    const std::string iniPath = dir / "halvfeed.ini";
    testsupport::HttpTestServer server;
};

TEST_F(UrlServicesTest, AStoryWaitingForItsItemPageIsStoredByALaterTickWithItsWholeDocument) {
    server.SetFixture("page.html", "<div class=\"entry-content\"><p>Page text.</p></div>");
    const std::string document = Feed("/held/page.html");
    server.SetFixture("feed.xml", document);
    AddFeed(3, 120, "/feed.xml");

    // The ticks go on while the page hangs: no story, the marker where it was, and no poll of
    // the feed even once its interval is over.
    ASSERT_TRUE(TickUntil([&] { return Requests("/held/page.html") == 1; }));
    for (std::uint64_t step : {250, 250, 60000, 250}) {
        clock.Advance(step);
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    }
    EXPECT_TRUE(StoredSlugs().empty());
    EXPECT_EQ(Marker(3), "");
    EXPECT_EQ(Requests("/feed.xml"), 1u);

    // The page comes while the store refuses writes: the story is held, and what is held is the
    // whole document it came from, read ticks before. It is held once the store's retries gave up:
    // a reopen at once, then 59 more ten seconds apart.
    server.Release("page.html");
    const std::string held = dir / ("Kestravon/Wire/HalvFeed/OnHold/3/" +
                                    platform::FormatTimeC("%Y_%m_%d-%H_%M_%S", platform::LocalTime(clock.Now() + 590)) +
                                    ".txt");
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
        });
        ASSERT_TRUE(TickUntil([&] { return testsupport::ReadFileBytes(held) == document; }));
    }
    EXPECT_EQ(Marker(3), "g-1");
    const std::vector<std::string> status = Status();
    EXPECT_NE(std::find_if(status.begin(), status.end(),
                           [](const std::string& line) {
                               return line.rfind("Story Held item not written to the wire file. Held in ", 0) == 0;
                           }),
              status.end());

    // The feed's interval is long over: the next tick polls it again, and nothing is new.
    ASSERT_TRUE(TickUntil([&] { return Requests("/feed.xml") == 2; }));
    for (int tick = 0; tick < 4; ++tick)
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    EXPECT_TRUE(StoredSlugs().empty());
    EXPECT_EQ(Requests("/held/page.html"), 1u);
}

TEST_F(UrlServicesTest, AStoryThatEndsUpNowhereLeavesItsItemForTheNextPoll) {
    server.SetFixture("feed.xml", "<rss><item><title>Lost once</title><guid>g-1</guid></item></rss>");
    AddFeed(3, 118, "/feed.xml");
    {
        // Neither the store nor the on-hold folder takes the story.
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            const bool onHold = path.find("/OnHold/") != std::string::npos;
            return (op == platform::FileOp::Write && path == DataPath()) || (op == platform::FileOp::Open && onHold)
                       ? EIO
                       : 0;
        });
        ASSERT_TRUE(TickUntil([&] { return Requests("/feed.xml") == 1 && Marker(3) == ""; }));
        ASSERT_TRUE(TickUntil([&] {
            const std::vector<std::string> status = Status();
            return std::any_of(status.begin(), status.end(), [](const std::string& line) {
                return line.rfind("Story Lost once not written to the wire file. Unable to write it to ", 0) == 0;
            });
        }));
    }
    EXPECT_EQ(Marker(3), "");
    EXPECT_TRUE(StoredSlugs().empty());

    clock.Advance(60000);
    ASSERT_TRUE(TickUntil([&] { return StoredSlugs() == std::vector<std::string>{"Lost once"}; }));
    EXPECT_EQ(Marker(3), "g-1");
    EXPECT_EQ(Requests("/feed.xml"), 2u);
}

TEST_F(UrlServicesTest, CloseIsAnsweredWhileFeedsAndItemPagesHang) {
    server.SetFixture("feed.xml", Feed("/silent"));
    AddFeed(1, 118, "/silent");
    AddFeed(2, 120, "/feed.xml");
    ASSERT_TRUE(TickUntil([&] { return Requests("/silent") == 2; }));

    // Both requests are called off and their threads end before the close goes on; the item
    // whose page never came stays undelivered for the next start.
    dlg.CloseDown();
    EXPECT_TRUE(dlg.IsEnded());
    EXPECT_EQ(dlg.Service(0), nullptr);
    EXPECT_EQ(dlg.Service(1), nullptr);
    EXPECT_TRUE(StoredSlugs().empty());
    EXPECT_EQ(Marker(2), "");
    EXPECT_EQ(Status().back(), "Exiting Halvor32");
}

} // namespace
