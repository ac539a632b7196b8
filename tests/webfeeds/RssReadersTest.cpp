// The RSS readers of wire types 118 to 122 on feed documents, with item pages from the test server
// and the markers in a real settings file.
#include "webfeeds/ConfigurableRss.h"
#include "Delivered.h"
#include "webfeeds/RssReaders.h"
#include "foundation/Settings.h"
#include "platform/Profile.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "webfeeds/ItemPageFetcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::HttpTestServer;

class RssReadersTest : public ::testing::Test {
protected:
    // dir and server are declared before feed, so they are built before this body runs and feed
    // can take its ini path and URL from them. Both callbacks capture this and record into the
    // fixture's own vectors.
    RssReadersTest() {
        feed.serviceNumber = 3;
        feed.section = "Service3";
        feed.iniPath = dir / "halvfeed.ini";
        feed.feedUrl = server.Url("/feed.xml");
        feed.audio.audioPath = "C:\\Audio\\";
        feed.audio.startDownload = [this](const std::string& address) { downloads.push_back(address); };
        feed.addStatusLine = [this](const std::string& line) { statusLines.push_back(line); };
        // Tests that swap in a fetcher of their own point this back before that fetcher is
        // destroyed.
        feed.itemPages = &pages;
    }
    // A fatal failure here skips the test body when the server did not start.
    void SetUp() override { ASSERT_TRUE(server.IsReady()); }

    // A reader's pass as the station repeats it: a pass that asked for the item's page gives
    // nothing, the pass after the page is in gives the story.
    FeedStory Settled(const std::function<FeedStory()>& pass) {
        // At most one wait: a second pass that is still pending is returned as it is.
        FeedStory story = pass();
        if (story.pagePending) {
            EXPECT_TRUE(testsupport::WaitUntil([&] { return pages.Arrived(); }));
            story = pass();
        }
        return story;
    }

    std::string Ini(const std::string& key) const {
        return GetIniString("Service3", key, "<none>", feed.iniPath, false);
    }
    void SetIni(const std::string& key, const std::string& value) const {
        platform::WritePrivateProfileString("Service3", key, value, feed.iniPath);
    }

    testsupport::TempDir dir;
    HttpTestServer server;
    CItemPageFetcher pages;
    FeedContext feed;
    std::vector<std::string> downloads;
    std::vector<std::string> statusLines;
};

TEST_F(RssReadersTest, EscapedHtmlFeedTakesItsCategoryAndItsFirstAudioLink) {
    struct Case {
        const char* what;
        std::string item;
        std::string text;
        char category;
        std::vector<std::string> downloads = {};
    } cases[] = {
        {"sports in lower case", "<title>Game</title><dc:type>sports</dc:type><description>Won</description>",
         "Game\nWon", 's'},
        {"international in full", "<title>T</title><dc:type>International</dc:type>", "T\n", 'z'},
        {"the twelve letters", "<title>T</title><dc:type>INTERNATIONA</dc:type>", "T\n", 'i'},
        {"no type", "<title>T</title>", "T\n", 'z'},
        {"audio anchor",
         "<title>Clip</title><description>Intro &lt;a href=\"http://m/a/clip.mp3\"&gt;listen&lt;/a&gt; after"
         "</description>",
         "Clip\nIntro \n\n[C:\\Audio\\clip.mp3]\n after", 'z', {"http://m/a/clip.mp3"}},
        {"any file is fetched",
         "<title>T</title><description>&lt;a href=\"http://m/doc.pdf\"&gt;x&lt;/a&gt;</description>",
         "T\n\n\n[C:\\Audio\\doc.pdf]\n", 'z', {"http://m/doc.pdf"}},
        {"title with a line feed",
         "<title>Two\nlines</title><description>Body &amp; more&lt;p&gt;x&lt;/p&gt;</description>",
         "Two lines\nBody &amp; morex\n", 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a blank marker, so rows do not depend on the order they run in.
        SetIni("Last Read GUID", "");
        downloads.clear();
        // The text is the title, a line feed, then the decoded description. dc:type chooses the
        // category: "sports" gives 's', exactly "INTERNATIONA" gives 'i', and the full word gives
        // 'z'. Each escaped anchor becomes a bracketed path under audioPath, and its URL goes to
        // startDownload whatever the file type.
        const FeedStory story = ReadEscapedHtmlFeed("<rss><item>" + c.item + "</item></rss>", feed);
        ASSERT_TRUE(story.keep);
        EXPECT_EQ(story.text, c.text);
        EXPECT_EQ(story.category, c.category);
        EXPECT_EQ(story.priority, 'z');
        // downloads is cleared per row, so only that row's anchors are checked.
        EXPECT_EQ(downloads, c.downloads);
    }
}

TEST_F(RssReadersTest, HtmlDescriptionFeedFramesTitleLinkAndBody) {
    struct Case {
        const char* what;
        std::string item;
        std::string text;
        std::string slug = "T";
    } cases[] = {
        {"one word each", "<title>T</title><link>http://l</link><description>B</description>", "T\n\n[http://l]\n\nB"},
        {"one CDATA section", "<title>T</title><description><![CDATA[<p>B</p>]]></description>", "T\n\nB\n"},
        {"brackets", "<title>T</title><link>http://l</link><description>a [b] c</description>",
         "T\n\n[http://l]\n\na -b- c"},
        {"paragraph with a class", "<title>T</title><description>&lt;p&gt;x<p class=\"c\">gone</p>kept</description>",
         "T\n\n<p>xkept"},
        {"long title", "<title>A title of thirty letters</title>", "A title of thirty letters\n\n",
         "A title of thirty letter"},
        {"CDATA title", "<title><![CDATA[News]]></title>", "<![CDATA[News]]>\n\n", "<![CDATA[News]]>"},
        {"no title", "<guid>g</guid><description>B</description>", "\n\nB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIni("Last Read GUID", "");
        // The story is framed as title, blank line, "[link]", blank line, body; without a link
        // only the blank line stays. Brackets in the body become '-'. The slug is the title cut to
        // 24 characters ("A title of thirty letters" has 25), and a CDATA title stays raw in both
        // text and slug.
        const FeedStory story = ReadHtmlDescriptionFeed("<rss><item>" + c.item + "</item></rss>", feed);
        ASSERT_TRUE(story.keep);
        EXPECT_EQ(story.text, c.text);
        EXPECT_EQ(story.slug, c.slug);
        EXPECT_EQ(story.category, 'z');
    }
}

TEST_F(RssReadersTest, LinkedPageFeedTakesTheEntryContentOfThePage) {
    // The entry-content division must be cut at its own closing tag despite the divisions around
    // it, and the division inside it is dropped with its text.
    server.SetFixture("nested.html",
                      "<html><div class=\"wrap\">\n<div class=\"inner\">\n<div class=\"entry-content\"><p>Body [1]</p>"
                      "<div class=\"ad\">ad</div>\n<p class=\"x\">More</p></div></div></div></html>");
    server.SetFixture("plain.html", "<html><p>no divisions</p></html>");
    const std::string creatorCData = "<dc:creator><![CDATA[Sports]]></dc:creator>";
    struct Case {
        const char* what;
        std::string item;
        std::string text;
        char category;
        std::vector<std::string> statusLines = {};
    } cases[] = {
        {"nested entry content", "<title>T</title><link>" + server.Url("/nested.html") + "</link>" + creatorCData,
         "T\n\n[" + server.Url("/nested.html") + "]\n\nBody -1-\nMore\n", 's'},
        {"page without entry content", "<title>T</title><link>" + server.Url("/plain.html") +
                                           "</link><dc:creator>SPORTS</dc:creator>",
         "T\n\n[" + server.Url("/plain.html") + "]\n\nSorry, but we were not able to understand the formatting of "
                                                "the story.",
         's'},
        {"page that cannot be read", "<title>T</title><link>" + server.Url("/status/404") +
                                         "</link><dc:creator>Sports desk</dc:creator>",
         "T\n\n[" + server.Url("/status/404") + "]\n\n Sorry, but we were not able to read the story.", 'z',
         {"Service3 failed to read RSS file.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIni("Last Read GUID", "");
        statusLines.clear();
        // Settled makes the second pass once the page has arrived, so the story holds page content
        // rather than a pending result.
        const FeedStory story =
            Settled([&] { return ReadLinkedPageFeed("<rss><channel><item>" + c.item + "</item></channel></rss>", feed); });
        ASSERT_TRUE(story.keep);
        EXPECT_EQ(story.text, c.text);
        EXPECT_EQ(story.category, c.category);
        // Only the unreadable page writes a status line; a readable page without entry content
        // gives the formatting apology instead.
        EXPECT_EQ(statusLines, c.statusLines);
    }
    // Without a channel nothing is read and the marker stays as it is.
    SetIni("Last Read GUID", "kept");
    // With no channel the reader keeps no story and does not write the marker, so the "kept" value
    // set just before survives.
    EXPECT_FALSE(ReadLinkedPageFeed("<rss><item><title>T</title></item></rss>", feed).keep);
    EXPECT_EQ(Ini("Last Read GUID"), "kept");
}

TEST_F(RssReadersTest, FeedDeliversEachItemOnceOldestFirst) {
    // Items are listed 3, 2, 1 and come out One, Two, Three, one per pass, oldest first. The
    // fourth pass finds nothing new, and the marker ends at the last delivered GUID, "3".
    const std::string document = "<rss><item><guid>3</guid><title>Three</title></item>"
                                 "<item><guid>2</guid><title>Two</title></item>"
                                 "<item><guid>1</guid><title>One</title></item></rss>";
    std::vector<std::string> slugs;
    for (int pass = 0; pass < 4; ++pass) {
        const FeedStory story = Delivered(ReadHtmlDescriptionFeed(document, feed));
        // "-" stands for a pass that kept no story.
        slugs.push_back(story.keep ? story.slug : "-");
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"One", "Two", "Three", "-"}));
    EXPECT_EQ(Ini("Last Read GUID"), "3");
}

// The readers that need an item page, with the page from a fetcher that never waits: the pass that
// asks gives nothing and leaves the marker, a pass after the page is in gives the story and moves
// the marker on. A fetcher stopped on the way (a station closing) leaves the item for next time.
TEST_F(RssReadersTest, AnItemWhosePageIsOnItsWayIsDeliveredOnceItIsIn) {
    ConfigurableRssSettings settings;
    settings.guidBlock = "guid";
    settings.storyStartText = "<div class=\"story-body\">";
    const std::string page = "<div class=\"entry-content\"><p>Entry.</p></div><div class=\"story-body\">Story.</div>";
    struct Case {
        const char* what;
        std::function<FeedStory(const std::string&)> pass;
        std::vector<std::string> markerKeys;
        std::string text;  // behind the title and link lines
        std::string before, afterOld, afterNew;  // the markers joined by '|'
    } cases[] = {
        {"linked page (120, 121)", [&](const std::string& doc) { return Delivered(ReadLinkedPageFeed(doc, feed)); },
         {"Last Read GUID"}, "Entry.\n", "", "A", "B"},
        {"configurable (122)",
         [&](const std::string& doc) { return Delivered(ReadConfigurableFeed(doc, settings, feed)); },
         {"Last Read GUIDs 1", "Last Read GUIDs 2"}, "Story.", "|<none>", "A|", "A|B"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto markers = [&] {
            std::string joined = Ini(c.markerKeys.front());
            for (std::size_t i = 1; i < c.markerKeys.size(); ++i)
                joined += "|" + Ini(c.markerKeys[i]);
            return joined;
        };
        // n gives each case its own page name, so holding or releasing one case's page does not
        // touch the next case's.
        const std::string name = "page" + std::to_string(++n) + ".html";
        server.SetFixture(name, page);
        auto document = [&](const std::string& pageName) {
            return "<rss><channel><item><title>New</title><guid>B</guid><link>" + server.Url("/held/" + pageName) +
                   "</link></item><item><title>Old</title><guid>A</guid><link>" + server.Url("/held/" + pageName) +
                   "</link></item></channel></rss>";
        };
        const std::string framed = "Old\n\n[" + server.Url("/held/" + name) + "]\n\n" + c.text;
        // A new ini file and a new fetcher per case keep markers and arrived pages from the
        // earlier case out of this one.
        testsupport::TempDir caseDir;
        feed.iniPath = caseDir / "halvfeed.ini";
        CItemPageFetcher pages;
        feed.itemPages = &pages;
        const std::size_t requestsBefore = server.Requests().size();

        // Both passes before the page is in stay pending, keep nothing and leave the markers as
        // they were. The second pass does not ask for the page again, as the request count below
        // shows.
        for (int pass = 0; pass < 2; ++pass) {
            const FeedStory waiting = c.pass(document(name));
            EXPECT_TRUE(waiting.pagePending);
            EXPECT_FALSE(waiting.keep);
            EXPECT_EQ(markers(), c.before);
        }
        // The "/held/" page has been requested but not answered, so the fetcher has not seen it
        // arrive.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == requestsBefore + 1; }));
        EXPECT_FALSE(pages.Arrived());

        server.Release(name);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return pages.Arrived(); }));
        const FeedStory story = c.pass(document(name));
        EXPECT_FALSE(story.pagePending);
        ASSERT_TRUE(story.keep);
        EXPECT_EQ(story.slug, "Old");
        EXPECT_EQ(story.text, framed);
        EXPECT_EQ(markers(), c.afterOld);
        // Still one request: the delivering pass used the page the fetcher already held.
        EXPECT_EQ(server.Requests().size(), requestsBefore + 1);
        EXPECT_TRUE(statusLines.empty());

        // Stopped with the next item's page on its way: nothing is delivered, and a new fetcher
        // delivers that item.
        const std::string next = "next" + std::to_string(n) + ".html";
        server.SetFixture(next, page);
        CItemPageFetcher stopped;
        feed.itemPages = &stopped;
        EXPECT_TRUE(c.pass(document(next)).pagePending);
        // After Stop, the pass stays pending and the markers stay at afterOld, so the item is
        // neither lost nor marked read.
        stopped.Stop();
        EXPECT_TRUE(c.pass(document(next)).pagePending);
        EXPECT_EQ(markers(), c.afterOld);
        server.Release(next);
        // A fresh fetcher asks for the page again; once it arrives, the next pass delivers "New"
        // and adds B to the markers.
        CItemPageFetcher restarted;
        feed.itemPages = &restarted;
        EXPECT_TRUE(c.pass(document(next)).pagePending);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return restarted.Arrived(); }));
        EXPECT_EQ(c.pass(document(next)).slug, "New");
        EXPECT_EQ(markers(), c.afterNew);
        // stopped and restarted are locals of this iteration, so feed is pointed back at the
        // fixture's fetcher before they are destroyed.
        feed.itemPages = &pages;
    }
}

// Wire type 122.
class ConfigurableRssTest : public RssReadersTest {
protected:
    // The title is "Title " plus the GUID, so a delivered slug names its item.
    std::string Item(const std::string& guid, const std::string& page = "/story.html") const {
        return "<item><title>Title " + guid + "</title><link>" + server.Url(page) + "</link><guid>" + guid +
               "</guid></item>";
    }
    std::string Feed(const std::string& items) const { return "<rss><channel>" + items + "</channel></rss>"; }
    void SetList(const std::vector<std::string>& guids) const {
        for (std::size_t i = 0; i < guids.size(); ++i)
            SetIni("Last Read GUIDs " + std::to_string(i + 1), guids[i]);
    }
    std::vector<std::string> List() const {
        std::vector<std::string> guids;
        for (int i = 1; i <= 6; ++i)
            guids.push_back(Ini("Last Read GUIDs " + std::to_string(i)));
        return guids;
    }

    // Every test here uses a GUID block named "guid" and starts stories at the story-body
    // division.
    ConfigurableRssSettings settings = [] {
        ConfigurableRssSettings s;
        s.guidBlock = "guid";
        s.storyStartText = "<div class=\"story-body\">";
        return s;
    }();
};

TEST_F(ConfigurableRssTest, DeliversTheLastUndeliveredItemAndKeepsTheList) {
    server.SetFixture("story.html", "<html><div class=\"story-body\">The story.</html>");
    struct Case {
        const char* what;
        std::vector<std::string> stored;
        std::string items;
        std::string delivered;  // slug, "-" for none
        std::vector<std::string> after;
    } cases[] = {
        {"new item first", {"A", "B"}, Item("C") + Item("B") + Item("A"), "Title C",
         {"A", "B", "C", "", "<none>", "<none>"}},
        {"stored item gone", {"X", "A"}, Item("B") + Item("A"), "Title B",
         {"A", "B", "", "<none>", "<none>", "<none>"}},
        {"new items on both sides", {"B"}, Item("A") + Item("B") + Item("C"), "Title C",
         {"C", "B", "", "<none>", "<none>", "<none>"}},
        {"all delivered", {"A"}, Item("A"), "-", {"A", "", "<none>", "<none>", "<none>", "<none>"}},
        {"unusable items", {},
         "<item><title>No guid</title><link>http://h/1</link></item>"
         "<item><guid><![CDATA[  ]]></guid><link>http://h/2</link></item>"
         "<item><guid>NoLink</guid></item><item><guid>EmptyLink</guid><link> </link></item>",
         "-", {"<none>", "<none>", "<none>", "<none>", "<none>", "<none>"}},
        {"blanks around a GUID", {"A"}, "<item><guid>  A \n</guid><link>x</link></item>", "-",
         {"A", "", "<none>", "<none>", "<none>", "<none>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory per row removes the previous row's list keys before SetList writes
        // this row's list.
        testsupport::TempDir caseDir;
        feed.iniPath = caseDir / "halvfeed.ini";
        SetList(c.stored);
        // After a pass, the list holds the feed's delivered GUIDs in reverse document order,
        // ending with an empty entry. Stored B with items A, B, C delivers C, the last undelivered
        // item, and the list becomes C, B, "". Stored GUIDs missing from the feed, such as X, drop
        // out. Items without a GUID or usable link are skipped and leave the list unwritten. GUIDs
        // are compared after trimming blanks.
        const FeedStory story = Delivered(Settled([&] { return ReadConfigurableFeed(Feed(c.items), settings, feed); }));
        EXPECT_EQ(story.keep ? story.slug : "-", c.delivered);
        EXPECT_EQ(List(), c.after);
    }
    // A gap in the list ends it.
    testsupport::TempDir gapDir;
    feed.iniPath = gapDir / "halvfeed.ini";
    // Reading the list stops at the first empty entry, so C after the gap is not counted as
    // delivered and "Title C" comes out.
    SetList({"A", "B", "", "C"});
    EXPECT_EQ(Settled([&] { return ReadConfigurableFeed(Feed(Item("C") + Item("B") + Item("A")), settings, feed); }).slug,
              "Title C");
}

TEST_F(ConfigurableRssTest, StoryIsTheCutPageUnderTitleAndLink) {
    // The fixtures are: a story-body division inside other text, whose empty paragraphs and blanks
    // are dropped; a page without the start text, taken whole; a page of exactly
    // kConfigurablePageLimit bytes; and a 40000-byte story that outgrows the story limit.
    server.SetFixture("story.html", "<html>menu<div class=\"story-body\"><p>The story.</p><p></p>\n<p></p>\n<p></p>\n"
                                    "        </div>footer</html>");
    server.SetFixture("bare.html", "<p>Whole page.</p>");
    server.SetFixture("huge.html", std::string(kConfigurablePageLimit, 'h'));
    server.SetFixture("long.html", "<div class=\"story-body\">" + std::string(40000, 'w') + "</div>");
    const std::string storyUrl = server.Url("/story.html");
    struct Case {
        const char* what;
        std::string item;
        bool keep;
        std::string text;
        std::vector<std::string> statusLines = {};
    } cases[] = {
        {"cut page", Item("A"), true, "Title A\n\n[" + storyUrl + "]\n\nThe story.\n"},
        {"no start or end text", Item("A", "/bare.html"), true,
         "Title A\n\n[" + server.Url("/bare.html") + "]\n\nWhole page.\n"},
        {"page that cannot be read", Item("A", "/status/404"), true,
         "Title A\n\n[" + server.Url("/status/404") + "]\n\n<body><main class=\"content\"><article>"
                                                      " Sorry, but we were not able to read the story.</main></body>",
         {"Service3 failed to read RSS file.\n"}},
        {"page at the limit", Item("A", "/huge.html"), false,
         "Title A\n\n[" + server.Url("/huge.html") + "]\n\n<body><main class=\"content\"><article>"
                                                     " Sorry, but we were not able to read the story.</main></body>",
         {"Service3 failed to read the story file. The size was bigger than 3100000.\n"}},
        {"CDATA title", "<item><title><![CDATA[Fish &amp; chips]]></title><link>" + storyUrl +
                            "</link><guid>A</guid></item>",
         true, "Fish & chips\n\n[" + storyUrl + "]\n\nThe story.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir caseDir;
        feed.iniPath = caseDir / "halvfeed.ini";
        statusLines.clear();
        // A page of exactly kConfigurablePageLimit bytes is refused, dropping the story with a
        // status line. An unreadable page still gives a kept story with an apology. A CDATA title
        // has its section removed and "&amp;" decoded.
        const FeedStory story = Delivered(Settled([&] { return ReadConfigurableFeed(Feed(c.item), settings, feed); }));
        EXPECT_EQ(story.keep, c.keep);
        EXPECT_EQ(story.text, c.text);
        EXPECT_EQ(statusLines, c.statusLines);
        EXPECT_EQ(Ini("Last Read GUIDs 1"), "A");  // delivered, even when dropped
    }

    statusLines.clear();
    // The story limit applies to the whole framed text. The status line reports the head size plus
    // the 40000 page bytes, while the kept text is cut to exactly kConfigurableStoryLimit and
    // still starts with the title and link lines.
    const FeedStory story = Settled([&] { return ReadConfigurableFeed(Feed(Item("L", "/long.html")), settings, feed); });
    EXPECT_TRUE(story.keep);
    EXPECT_EQ(story.text.size(), kConfigurableStoryLimit);
    const std::string head = "Title L\n\n[" + server.Url("/long.html") + "]\n\n";
    EXPECT_EQ(story.text.substr(0, head.size()), head);
    EXPECT_EQ(statusLines, (std::vector<std::string>{"Service3 Story being truncated to 31k. The size was " +
                                                     std::to_string(head.size() + 40000) + ".\n"}));
}

} // namespace
