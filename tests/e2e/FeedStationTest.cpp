// The RSS wire types through the headless station: five services poll their feeds on the HTTP
// test server at the shortest interval the settings allow, each item becomes one story in the
// store, the markers land in the settings file and the download helper is a recording script. The
// minute of polls runs in this process on a clock that skips each ten-second interval; one poll
// also goes through halvor32-headless as a program.
#include "HeadlessStation.h"
#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "support/DownloadRecorder.h"
#include "support/HttpTestServer.h"
#include "support/SkipClock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace wirebytes;
using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;
using testsupport::HttpTestServer;

// How long one poll's answers, item pages and stories may take on a loaded machine.
constexpr std::chrono::milliseconds kPollWait{40000};
// The shortest poll interval the settings allow, in milliseconds.
constexpr std::uint64_t kPollIntervalMs = 10000;

// A story rebuilt from the store: header from its type-1 frame, text joined from the type-2 frames
// carrying the same number.
struct StoredFeedStory {
    Header header;
    std::string text;
};

// Every story of the store after story 0, in the order stored.
std::vector<StoredFeedStory> StoredStories(const std::string& data) {
    std::vector<StoredFeedStory> stories;
    // The store is read in whole kFrame-sized frames, and a trailing partial frame is skipped; for
    // a store 2.5 frames long, n takes only 0 and 1.
    for (std::size_t n = 0; (n + 1) * kFrame <= data.size(); ++n) {
        const Frame frame = DecodeFrame(data, n);
        // Type-1 frames with number 0 are skipped, and a type-2 frame is joined only to the story
        // opened last with the same number, so text of story 0 or of any other story is dropped.
        if (frame.type == 1 && frame.number != 0)
            stories.push_back({DecodeHeaderFrame(data, n), {}});
        else if (frame.type == 2 && !stories.empty() && frame.number == stories.back().header.number)
            stories.back().text += frame.payload;
    }
    // The last frame pads the text with NUL bytes; if the text is all NULs, find_last_not_of gives
    // npos, npos + 1 wraps to 0 and the whole text is erased.
    for (StoredFeedStory& story : stories)
        story.text.erase(story.text.find_last_not_of('\0') + 1);
    return stories;
}

// The stories whose slug begins with `prefix`: text, then the letters and the slug on a line.
std::vector<std::string> StoriesOf(const std::vector<StoredFeedStory>& stories, const std::string& prefix) {
    std::vector<std::string> found;
    // rfind with position 0 only matches at the start; each entry reads priority, category, space,
    // slug, '|', text, e.g. "zz Item 118 A|Item 118 A\nFirst story.\n".
    for (const StoredFeedStory& story : stories)
        if (story.header.slug.rfind(prefix, 0) == 0)
            found.push_back(std::string{story.header.priority, story.header.category, ' '} + story.header.slug + "|" +
                            story.text);
    return found;
}

// The dc namespace is declared so the items' dc:type and dc:creator elements belong to it.
std::string Rss(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Valley News</title>\n" +
           items + "</channel>\n</rss>\n";
}

// Item("B", "118", ...) gives the title "Item 118 B", which becomes the slug, and the GUID
// "118-B", which the Last Read GUID markers are checked against.
std::string Item(const std::string& letter, const std::string& type, const std::string& rest) {
    return "<item>\n<title>Item " + type + " " + letter + "</title>\n<guid isPermaLink=\"false\">" + type + "-" +
           letter + "</guid>\n" + rest + "</item>\n";
}

class FeedStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.made);
        ASSERT_TRUE(server.IsReady());
    }

    // Counts fetches of one path, which shows a poll happened even when it delivers nothing new.
    std::size_t FeedRequests(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& request : server.Requests())
            count += request.target == "/" + name ? 1 : 0;
        return count;
    }
    // A story counts as received once the station has logged "Received " followed by its slug.
    bool Received(const std::string& slug) const { return station.Logged("Received " + slug); }

    StationFolder station{1024, 64};
    HttpTestServer server;
};

TEST_F(FeedStationTest, EachRssTypeDeliversItsItemsOldestFirstOnePerPoll) {
    const std::string url = server.Url("");
    const std::string audio = url + "/audio/";

    // 118: escaped HTML, the category from dc:type, the first escaped anchor downloaded.
    const std::string item118[] = {
        Item("A", "118", "<description>&lt;p&gt;First story.&lt;/p&gt;</description>\n"),
        Item("B", "118", "<dc:type>Weather</dc:type>\n<description>Rain &lt;a href=\"" + audio +
                             "rain.mp3\"&gt;listen&lt;/a&gt; later.</description>\n"),
        Item("C", "118", "<dc:type>Sports</dc:type>\n<description>Won 3-1.</description>\n"),
        Item("D", "118", "<description>Late news.</description>\n"),
    };
    // 119: HTML in CDATA, framed by title and link.
    const std::string item119[] = {
        Item("A", "119", "<link>http://news.example/119/a</link>\n"
                         "<description><![CDATA[<p>First body.</p>]]></description>\n"),
        Item("B", "119", "<link>http://news.example/119/b</link>\n<description><![CDATA[<p>Hear <a href=\"" + audio +
                             "hear.mp3\">this</a> now.</p>]]></description>\n"),
        Item("C", "119", "<link>http://news.example/119/c</link>\n<description>Third &amp; last</description>\n"),
        Item("D", "119", "<link>http://news.example/119/d</link>\n<description>Fourth</description>\n"),
    };
    // 120: the item's page, cleaned; a page that cannot be read falls back.
    server.SetFixture("p120a.html",
                      "<html><head><title>Council</title></head><body><div class=\"site\">\n"
                      "<div class=\"entry-content\">\n<p class=\"lead\">Council met &amp; voted.</p>\n"
                      "<div class=\"ad\">Buy now</div>\n<p>Listen: <a href=\"" + audio +
                          "council.mp3\">audio</a></p>\n"
                          "<p>Read <a href=\"http://news.example/more.html\">more</a>.</p>\n</div></div></body></html>");
    // The stored text for C expects "It's done.", so the page's multi-byte quote must come through
    // as a plain apostrophe.
    server.SetFixture("p120c.html", "<div class=\"entry-content\"><p>It\xE2\x80\x99s done.</p></div>");
    server.SetFixture("p120d.html", "<div class=\"entry-content\"><p>Fourth page.</p></div>");
    const std::string item120[] = {
        Item("A", "120", "<dc:creator><![CDATA[Sports]]></dc:creator>\n<link>" + url + "/p120a.html</link>\n"),
        Item("B", "120", "<link>" + url + "/status/404</link>\n"),
        Item("C", "120", "<link>" + url + "/p120c.html</link>\n"),
        Item("D", "120", "<link>" + url + "/p120d.html</link>\n"),
    };
    // 121: the same reader; a page past 200,000 bytes is cut there, and its entry content with it.
    server.SetFixture("p121a.html", "<div class=\"entry-content\"><p>First page.</p></div>");
    // The 250,000 'x' bytes push the closing div past the 200,000-byte cut, so B's entry content
    // is never closed and its story falls back to the formatting message.
    server.SetFixture("p121b.html", "<div class=\"entry-content\"><p>Long page.</p>" + std::string(250000, 'x') +
                                        "</div>");
    server.SetFixture("p121c.html", "<div class=\"entry-content\"><p>Third page.</p></div>");
    server.SetFixture("p121d.html", "<div class=\"entry-content\"><p>Fourth page.</p></div>");
    // letter[0] - 'a' + 'A' turns 'b' into 'B' for the title and GUID, while the page name keeps
    // the lowercase letter, e.g. p121b.html.
    std::vector<std::string> item121;
    for (const char* letter : {"a", "b", "c", "d"})
        item121.push_back(Item(std::string(1, static_cast<char>(letter[0] - 'a' + 'A')), "121",
                               "<link>" + url + "/p121" + letter + ".html</link>\n"));
    // 122: the page between the configured start and end texts; GUIDs from the guid element.
    for (const char* letter : {"a", "c", "d", "e"})
        server.SetFixture(std::string("p122") + letter + ".html",
                          std::string("<html><div class=\"nav\">Menu</div><div class=\"story\"><p>Story ") + letter +
                              " text.</p></div><!-- end --><p>Footer</p></html>");
    // B links to /status/404 and has no page fixture; 'e' has a page but enters only the later
    // feed.
    std::vector<std::string> item122;
    for (const char* letter : {"a", "b", "c", "d", "e"})
        item122.push_back(Item(std::string(1, static_cast<char>(letter[0] - 'a' + 'A')), "122",
                               "<link>" + url + (letter[0] == 'b' ? std::string("/status/404")
                                                                  : "/p122" + std::string(letter) + ".html") +
                                   "</link>\n"));

    // Items are added from index items-1 down to 0, so feeds(3) lists C, B, A newest first and the
    // station must still deliver A first.
    auto feeds = [&](int items) {
        std::string docs[4];
        for (int i = items - 1; i >= 0; --i) {  // newest first
            docs[0] += item118[i];
            docs[1] += item119[i];
            docs[2] += item120[i];
            docs[3] += item121[static_cast<std::size_t>(i)];
        }
        server.SetFixture("feed118.xml", Rss(docs[0]));
        server.SetFixture("feed119.xml", Rss(docs[1]));
        server.SetFixture("feed120.xml", Rss(docs[2]));
        server.SetFixture("feed121.xml", Rss(docs[3]));
    };
    feeds(3);
    server.SetFixture("feed122.xml", Rss(item122[2] + item122[1] + item122[0]));

    testsupport::WriteDownloadRecorder(station.base / "Dunmarrow.exe", false);
    std::string services;
    // Only Service1's line gets ",reader,pa55" after its URL; the other services name no user.
    const char* credentials[] = {",reader,pa55", "", "", "", ""};
    // Service n gets type 117 + n, so Service1 is 118 and Service5 is 122; e.g.
    // "Service3=120,<url>/feed120.xml".
    for (int n = 1; n <= 5; ++n)
        services += "Service" + std::to_string(n) + "=" + std::to_string(117 + n) + "," + url + "/feed" +
                    std::to_string(117 + n) + ".xml" + credentials[n - 1] + "\r\n";
    std::string sections;
    for (int n = 1; n <= 5; ++n)
        sections += "[Service" + std::to_string(n) + "]\r\nAudio Path=C:\\Audio\r\n";
    // The ten-second minimum matches kPollIntervalMs; the start and end texts let 122 keep only
    // what lies between "<div class=\"story\">" and "</div><!-- end -->", giving "Story a text."
    station.WriteSettings(station.Settings(services + "Minimum delay between RSS reads in seconds=10\r\n") + sections +
                          "Main Rss Guid Block Name=guid\r\n"
                          "Story RSS Start Of Story Text=<div class=\"story\">\r\n"
                          "Story RSS End Of Story Text=</div><!-- end -->\r\n");

    // ScopedClock installs the skip clock for this scope, so the station's poll timing reads it
    // and Skip makes the next poll fall due.
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    // Each poll: the interval skipped, then ticks until `done` holds.
    auto polls = [&](CHalvor32Dlg& running) {
        // Each poll skips one interval, then ticks the capture timer until done holds or kPollWait
        // runs out.
        auto poll = [&](const std::function<bool()>& done) {
            clock.Skip(kPollIntervalMs);
            return testsupport::WaitUntil([&] {
                running.OnTimer(CHalvor32Dlg::kCaptureTimer);
                return done();
            }, kPollWait);
        };
        // Three polls: the oldest item first, one per poll.
        for (const char* letter : {"A", "B", "C"})
            ASSERT_TRUE(poll([&] {
                for (const char* type : {"118", "119", "120", "121", "122"})
                    if (!Received(std::string("Item ") + type + " " + letter))
                        return false;
                return true;
            })) << letter;
        // A fourth poll finds nothing new.
        ASSERT_TRUE(poll([&] {
            for (int type = 118; type <= 122; ++type)
                if (FeedRequests("feed" + std::to_string(type) + ".xml") < 4)
                    return false;
            return true;
        }));

        // Then one new item on top; 122 also moves its delivered items about and takes a new one
        // in among them.
        feeds(4);
        // The delivered A, B and C are moved about and the new E sits on top with D among them, so
        // 122 must pick out its two new items by GUID, not by position.
        server.SetFixture("feed122.xml", Rss(item122[4] + item122[0] + item122[3] + item122[2] + item122[1]));
        auto received = [&](std::initializer_list<const char*> slugs) {
            return std::all_of(slugs.begin(), slugs.end(), [&](const char* slug) { return Received(slug); });
        };
        // 122's two new items take a poll each.
        ASSERT_TRUE(poll([&] {
            return received({"Item 118 D", "Item 119 D", "Item 120 D", "Item 121 D"}) &&
                   (Received("Item 122 D") || Received("Item 122 E"));
        }));
        ASSERT_TRUE(poll([&] { return received({"Item 122 D", "Item 122 E"}); }));
        // Seven fetches of 122's feed means a seventh poll found nothing further to take.
        ASSERT_TRUE(poll([&] { return FeedRequests("feed122.xml") >= 7; }));
    };
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        polls(running);
        running.CloseDown();
    });
    ASSERT_EQ(result, 0);

    const std::vector<StoredFeedStory> stories = StoredStories(station.Data());
    // 21 is four stories each for 118 to 121 plus five for 122.
    EXPECT_EQ(stories.size(), 21u);
    // The expected values show the category letter: s for Sports, o for Weather, z without
    // dc:type; the audio anchor becomes "[C:\Audio\rain.mp3]" from the service's Audio Path.
    EXPECT_EQ(StoriesOf(stories, "Item 118"),
              (std::vector<std::string>{
                  "zz Item 118 A|Item 118 A\nFirst story.\n",
                  "zo Item 118 B|Item 118 B\nRain \n\n[C:\\Audio\\rain.mp3]\n later.",
                  "zs Item 118 C|Item 118 C\nWon 3-1.",
                  "zz Item 118 D|Item 118 D\nLate news.",
              }));
    // For 119, each story starts with its link in brackets, and the CDATA paragraph ends its line.
    EXPECT_EQ(StoriesOf(stories, "Item 119"),
              (std::vector<std::string>{
                  "zz Item 119 A|Item 119 A\n\n[http://news.example/119/a]\n\nFirst body.\n",
                  "zz Item 119 B|Item 119 B\n\n[http://news.example/119/b]\n\nHear \n\n[C:\\Audio\\hear.mp3]\n\n now.\n",
                  "zz Item 119 C|Item 119 C\n\n[http://news.example/119/c]\n\nThird & last",
                  "zz Item 119 D|Item 119 D\n\n[http://news.example/119/d]\n\nFourth",
              }));
    // A takes category s from dc:creator, and the ad div is dropped; the unreadable 404 page of B
    // falls back to the sorry sentence.
    EXPECT_EQ(StoriesOf(stories, "Item 120"),
              (std::vector<std::string>{
                  // The page's line ends count as blanks.
                  "zs Item 120 A|Item 120 A\n\n[" + url + "/p120a.html]\n\n Council met & voted.\n Listen: \n\n"
                  "[C:\\Audio\\council.mp3]\n\n Read \n\n[http://news.example/more.html]\n\nmore.\n ",
                  "zz Item 120 B|Item 120 B\n\n[" + url + "/status/404]\n\n Sorry, but we were not able to read the story.",
                  "zz Item 120 C|Item 120 C\n\n[" + url + "/p120c.html]\n\nIt's done.\n",
                  "zz Item 120 D|Item 120 D\n\n[" + url + "/p120d.html]\n\nFourth page.\n",
              }));
    EXPECT_EQ(StoriesOf(stories, "Item 121"),
              (std::vector<std::string>{
                  "zz Item 121 A|Item 121 A\n\n[" + url + "/p121a.html]\n\nFirst page.\n",
                  "zz Item 121 B|Item 121 B\n\n[" + url +
                      "/p121b.html]\n\nSorry, but we were not able to understand the formatting of the story.",
                  "zz Item 121 C|Item 121 C\n\n[" + url + "/p121c.html]\n\nThird page.\n",
                  "zz Item 121 D|Item 121 D\n\n[" + url + "/p121d.html]\n\nFourth page.\n",
              }));
    // B's page answers 404, and its stored text keeps the tags around the fallback sentence
    // instead of being cut by the configured start and end texts.
    EXPECT_EQ(StoriesOf(stories, "Item 122"),
              (std::vector<std::string>{
                  "zz Item 122 A|Item 122 A\n\n[" + url + "/p122a.html]\n\nStory a text.\n",
                  "zz Item 122 B|Item 122 B\n\n[" + url +
                      "/status/404]\n\n<body><main class=\"content\"><article> Sorry, but we were not able to read the "
                      "story.</main></body>",
                  "zz Item 122 C|Item 122 C\n\n[" + url + "/p122c.html]\n\nStory c text.\n",
                  "zz Item 122 D|Item 122 D\n\n[" + url + "/p122d.html]\n\nStory d text.\n",
                  "zz Item 122 E|Item 122 E\n\n[" + url + "/p122e.html]\n\nStory e text.\n",
              }));

    // The pages that could not be read, and each service's first success, once.
    const std::vector<std::string> log = station.LogLines();
    // Service3 (120) and Service5 (122) each hit one 404 page, so each logs the failure once; the
    // success lines appear once despite seven polls.
    for (const char* line : {"Service3 failed to read RSS file.", "Service5 failed to read RSS file.",
                             "Service1 successfully opened the RSS file.", "Service5 successfully opened the RSS file."})
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(line)), 1) << line;

    // The markers, in the settings file.
    const std::string settings = station.SettingsFile();
    // Services 1 to 4 keep their Audio Path sections and hold a single marker, the GUID of D, the
    // last item they took.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(settings.find("[Service" + std::to_string(n) + "]\r\nAudio Path=C:\\Audio\r\n"), std::string::npos);
        EXPECT_NE(settings.find("Last Read GUID=" + std::to_string(117 + n) + "-D\r\n"), std::string::npos) << n;
    }
    EXPECT_NE(settings.find("Last Read GUID Comment=This is the GUID of the last story that we read in. Deleting this "
                            "string will result in us rereading all stories that are currently in the RSS file.\r\n"),
              std::string::npos);
    // Service5 instead keeps a numbered GUID list, here in the order shown, followed by an empty
    // slot 6.
    EXPECT_NE(settings.find("Last Read GUIDs 1=122-B\r\nLast Read GUIDs 2=122-C\r\nLast Read GUIDs 3=122-D\r\n"
                            "Last Read GUIDs 4=122-A\r\nLast Read GUIDs 5=122-E\r\nLast Read GUIDs 6=\r\n"),
              std::string::npos)
        << settings;

    // The download helper, started once for each audio file: the feed's credentials go only to
    // the server they belong to, here the feed's own.
    const std::string program = station.base / "Dunmarrow.exe";
    // The argument list the recording script stores for each start: program, source URL,
    // destination folder, user and password.
    auto helper = [&](const std::string& file, const std::string& user, const std::string& password) {
        return std::vector<std::string>{program, "SourceFilename=" + audio + file, "DestPath=C:\\Audio\\",
                                        "UserID=" + user, "Password=" + password};
    };
    // Only rain.mp3 comes from Service1's feed, whose URL carries the credentials; the expected
    // list is sorted so that download order across services does not matter.
    std::vector<std::vector<std::string>> expected{helper("rain.mp3", "reader", "pa55"), helper("hear.mp3", "", ""),
                                                   helper("council.mp3", "", "")};
    std::sort(expected.begin(), expected.end());
    // The helper runs as its own process, so the test waits until all three starts are recorded
    // before comparing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::RecordedDownloads(station.base.Path()).size() >= 3; }));
    EXPECT_EQ(testsupport::RecordedDownloads(station.base.Path()), expected);
}

// One poll through halvor32-headless as a program: the first tick polls, the item is stored, its
// marker written and its audio handed to the download helper.
TEST_F(FeedStationTest, OnePollThroughTheHeadlessProgram) {
    const std::string audio = server.Url("/audio/");
    server.SetFixture("feed.xml", Rss(Item("A", "118", "<description>Rain &lt;a href=\"" + audio +
                                                           "rain.mp3\"&gt;listen&lt;/a&gt; later.</description>\n")));
    testsupport::WriteDownloadRecorder(station.base / "Dunmarrow.exe", false);
    // One service with no interval setting, so only the first tick's poll falls due before the
    // signal.
    station.WriteSettings(station.Settings("Service1=118," + server.Url("/feed.xml") + "\r\n") +
                          "[Service1]\r\nAudio Path=C:\\Audio\r\n");

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    // The station's output streams are printed if the story never shows up.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Received("Item 118 A"); })) << headless.Out() << headless.Err();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::RecordedDownloads(station.base.Path()).empty(); }));
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    // A single fetch proves the program polled exactly once before SIGTERM.
    EXPECT_EQ(FeedRequests("feed.xml"), 1u);
    EXPECT_EQ(StoriesOf(StoredStories(station.Data()), "Item"),
              std::vector<std::string>{"zz Item 118 A|Item 118 A\nRain \n\n[C:\\Audio\\rain.mp3]\n later."});
    const std::vector<std::string> log = station.LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Service1 successfully opened the RSS file."), 1);
    EXPECT_NE(station.SettingsFile().find("\r\nLast Read GUID=118-A\r\n"), std::string::npos) << station.SettingsFile();
    // Service1 here names no user, so UserID and Password are passed empty.
    EXPECT_EQ(testsupport::RecordedDownloads(station.base.Path()),
              (std::vector<std::vector<std::string>>{{station.base / "Dunmarrow.exe", "SourceFilename=" + audio + "rain.mp3",
                                                      "DestPath=C:\\Audio\\", "UserID=", "Password="}}));
}

} // namespace
