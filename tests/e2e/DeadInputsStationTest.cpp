// A station whose inputs cannot work, run in this process on a clock the test moves: a serial line
// whose far end goes and comes back, a serial device that is not there at the start, an http feed
// on a port where nothing listens and one that answers 404. Each is named within its first poll,
// once however long it stays dead, and once again when it works; then its stories are stored.
#include "HeadlessStation.h"
#include "StoredStories.h"
#include "app/Halvor32Dlg.h"
#include "capture/UrlInput.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/HttpTestServer.h"
#include "support/PseudoTerminal.h"
#include "support/StatusLines.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::StationFolder;
using testsupport::HttpTestServer;
using testsupport::PseudoTerminal;

constexpr std::uint64_t kPollIntervalMs = 10000;  // the shortest the settings allow
constexpr std::uint64_t kReopenMs = 5000;

std::string Rss(const std::string& guid, const std::string& title) {
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Valley</title><item><title>" + title +
           "</title><guid isPermaLink=\"false\">" + guid + "</guid><description>" + title +
           " text.</description></item></channel></rss>\n";
}

// A serial line behind a link of the base folder: plugged, a pseudo-terminal is behind it.
class LinkedLine {
public:
    explicit LinkedLine(std::string link) : m_link(std::move(link)) {}
    void Plug() {
        m_pty = std::make_unique<PseudoTerminal>();
        ASSERT_EQ(::symlink(m_pty->SlavePath().c_str(), m_link.c_str()), 0);
        m_pty->CloseSlave();
    }
    void Unplug() {
        platform::RemoveFile(m_link);
        m_pty.reset();
    }
    PseudoTerminal& FarEnd() { return *m_pty; }
    const std::string& Link() const { return m_link; }

private:
    std::string m_link;
    std::unique_ptr<PseudoTerminal> m_pty;
};

TEST(DeadInputsStationTest, EachDeadInputIsNamedOnceAndOnceAgainWhenItWorks) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    ASSERT_TRUE(platform::MakeDirectory(station.base / "dev"));
    LinkedLine wire(station.base / "dev/wire");
    LinkedLine absent(station.base / "dev/absent");
    wire.Plug();

    // A port where nothing listens now, and where the feed's server comes up later.
    int downPort = 0;
    {
        HttpTestServer gone;
        ASSERT_TRUE(gone.IsReady());
        downPort = gone.Port();
    }
    const std::string downUrl = "http://127.0.0.1:" + std::to_string(downPort) + "/feed.xml";
    HttpTestServer news;
    ASSERT_TRUE(news.IsReady());
    std::optional<HttpTestServer> back;

    station.WriteSettings(station.Settings("Service1=2,1,9600,N,8,1\r\n"
                                           "Service2=2,2,9600,N,8,1\r\n"
                                           "Service3=118," + downUrl + "\r\n"
                                           "Service4=118," + news.Url("/news.xml") + "\r\n"
                                           "Minimum delay between RSS reads in seconds=10\r\n",
                                           "COM1=" + wire.Link() + "\r\nCOM2=" + absent.Link() + "\r\n"));

    const std::string again = "; trying again every 5 seconds";
    const std::string com1 = "COM1 (" + wire.Link() + ")";
    const std::string com2 = "COM2 (" + absent.Link() + ")";
    const std::vector<std::string> failures{
        "Port not Open for Service2  2,2,9600,N,8,1",
        "Service2 cannot open " + com2 + ": No such file or directory" + again,
        "Service4 failed to read RSS file.\n",
        "Service4 cannot read " + news.Url("/news.xml") + ": the server answered with status 404",
    };
    const std::string downLine = "Service3 cannot read " + downUrl + ": Couldn't connect to server: Connection refused";
    const std::vector<std::string> returns{
        "Service1 opened " + com1 + " again",
        "Service2 opened " + com2 + " again",
        "Service3 reads " + downUrl + " again",
        "Service4 reads " + news.Url("/news.xml") + " again",
    };

    platform::ManualClock clock(platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000);
    platform::ScopedClock useClock(clock);
    std::vector<std::string> lostLines;
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        auto tick = [&] { running.OnTimer(CHalvor32Dlg::kCaptureTimer); };
        auto has = [&](const std::string& line) { return testsupport::HasStatusLine(running, line); };
        auto count = [&](const std::string& line) {
            const std::vector<std::string> lines = testsupport::StatusLines(running);
            return std::count(lines.begin(), lines.end(), line);
        };
        // Ticks until both feeds' requests are answered and taken (the clock stands still meanwhile).
        auto pollFeeds = [&] {
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                tick();
                for (int slot : {2, 3}) {
                    auto* input = dynamic_cast<CUrlInput*>(running.Service(slot)->Input());
                    if (input == nullptr || input->RequestInFlight())
                        return false;
                }
                return true;
            }));
        };

        // Within the first poll, before the clock has moved at all: every dead input is named.
        tick();
        pollFeeds();
        for (const std::string& line : failures)
            EXPECT_TRUE(has(line)) << line;
        EXPECT_TRUE(has(downLine)) << downLine;

        // The working line stores a story, then its far end goes: one line says so.
        wire.FarEnd().WriteFarEnd(e2e::ApStory("BEFORE"));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return has("Received BEFORE");
        }));
        wire.Unplug();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            const std::vector<std::string> lines = testsupport::StatusLines(running);
            std::copy_if(lines.begin(), lines.end(), std::back_inserter(lostLines),
                         [&](const std::string& line) { return line.starts_with("Service1 lost " + com1 + ": "); });
            return !lostLines.empty();
        }));
        if (lostLines.empty()) {
            for (const std::string& line : testsupport::StatusLines(running))
                ADD_FAILURE() << line;
            running.CloseDown();
            return;
        }

        // Three more poll intervals of the same: not one more line about any of them.
        for (int interval = 0; interval < 3; ++interval) {
            clock.Advance(kPollIntervalMs);
            tick();
            pollFeeds();
        }
        for (const std::string& line : failures)
            EXPECT_EQ(count(line), line.starts_with("Service4 failed") ? 4 : 1) << line;
        EXPECT_EQ(count(downLine), 1);
        EXPECT_EQ(count(lostLines.front()), 1);
        for (const std::string& line : returns)
            EXPECT_FALSE(has(line)) << line;

        // Everything comes back; within one more interval each return is told, once.
        wire.Plug();
        absent.Plug();
        back.emplace(HttpTestServer::Options{.tls = false, .auth = {}, .port = downPort});
        ASSERT_TRUE(back->IsReady());
        back->SetFixture("feed.xml", Rss("down-1", "Back up"));
        news.SetFixture("news.xml", Rss("news-1", "News at last"));
        clock.Advance(kPollIntervalMs);
        tick();
        pollFeeds();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return has("Received Back up") && has("Received News at last");
        }));
        for (const std::string& line : returns)
            EXPECT_EQ(count(line), 1) << line;

        // What the lines bring after their return is stored.
        wire.FarEnd().WriteFarEnd(e2e::ApStory("AFTER"));
        absent.FarEnd().WriteFarEnd(e2e::ApStory("LATECOMER"));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return has("Received AFTER") && has("Received LATECOMER");
        }));
        clock.Advance(kReopenMs);
        tick();
        for (const std::string& line : returns)
            EXPECT_EQ(count(line), 1) << line;
        running.CloseDown();
    });
    EXPECT_EQ(result, 0);

    // The daily log holds the same lines: the failure and the return of each, once.
    const std::vector<std::string> log = station.LogLines();
    ASSERT_EQ(lostLines.size(), 1u);
    for (const std::string& line : {failures[1], failures[3], downLine, lostLines.front(), returns[0], returns[1],
                                    returns[2], returns[3]})
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;

    std::vector<std::string> slugs;
    for (const e2e::Stored& story : e2e::StoredStories(station.Data()))
        slugs.push_back(story.header.slug);
    std::sort(slugs.begin(), slugs.end());
    EXPECT_EQ(slugs, (std::vector<std::string>{"AFTER", "BEFORE", "Back up", "LATECOMER", "News at last"}));
}

} // namespace
