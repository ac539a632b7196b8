// Item keys, the last-read marker in a real settings file, and item pages from the test server.
#include "webfeeds/FeedItems.h"
#include "foundation/Settings.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "webfeeds/ItemPageFetcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::HttpTestServer;
using testsupport::TempDir;

// The guid goes in exactly as given, so tests can surround it with spaces, quotation marks or line
// ends. The default title "T" is what items[0] is checked against.
std::string Item(const std::string& guid, const std::string& title = "T") {
    return "<item><title>" + title + "</title><guid isPermaLink=\"false\">" + guid + "</guid></item>";
}

// Each fixture keeps the settings file in its own temporary directory, so a marker written in one
// fixture is never read by another. The status callback captures `this`, so a copied fixture would
// still report into the original's statusLines.
struct FeedFixture {
    FeedFixture() {
        feed.serviceNumber = 7;
        feed.section = "Service7";
        feed.iniPath = dir / "halvfeed.ini";
        feed.addStatusLine = [this](const std::string& line) { statusLines.push_back(line); };
    }
    std::string Marker() const { return GetIniString("Service7", "Last Read GUID", "<none>", feed.iniPath, false); }
    // The item chosen in one pass over the document, by its key, and recorded as delivered; "-"
    // when nothing is new.
    std::string Pass(const std::string& document) const {
        const RssItemList list = ListRssItems(document);
        // A negative index means no item is left to take; otherwise the returned callable is
        // invoked at once, as a reader keeping the story would, so the next pass moves on.
        const int index = NextRssItem(list.keys, feed);
        if (index < 0)
            return "-";
        const std::string& key = list.keys[static_cast<std::size_t>(index)];
        RssItemMarker(key, feed)();
        return key;
    }

    TempDir dir;
    FeedContext feed;
    std::vector<std::string> statusLines;
};

// The keys fall back from guid to link to title, and an empty guid also falls back. The unended
// last item is not listed, so seven item starts give six keys, one of them "" for the item with
// none. items[0] holds only what lies between <item> and </item>.
TEST(FeedItemsTest, ListsItemsWithTheirKeys) {
    const std::string document =
        "<rss><channel><title>Feed</title>" + Item("g1") +
        "<item><link>http://h/2</link><title>Two</title></item>"
        "<item><title>Three</title></item>"
        "<item><guid></guid><link>http://h/4</link></item>"
        "<item><guid>\r\n  \"g5\"\n</guid></item>"
        "<item><description>no key</description></item>"
        "<item><guid>unended</guid>"
        "</channel></rss>";
    const RssItemList list = ListRssItems(document);
    EXPECT_EQ(list.keys, (std::vector<std::string>{"g1", "http://h/2", "Three", "http://h/4", "g5", ""}));
    ASSERT_EQ(list.items.size(), 6u);
    EXPECT_EQ(list.items[0], "<title>T</title><guid isPermaLink=\"false\">g1</guid>");

    // Spaces and single quotes around the key are trimmed, and CR and LF each become a space.
    EXPECT_EQ(FeedKey(std::string(299, 'g')), std::string(299, 'g'));
    EXPECT_EQ(FeedKey("  ' x '  "), "x");
    EXPECT_EQ(FeedKey("a\r\nb"), "a  b");
}

// Items earlier in the document are newer. Without a marker the pass takes the last item, and each
// later pass takes the one just before the marker, so C, B and A come in turn; D in front of A is
// new.
TEST(FeedItemsTest, MarkerWalksFromTheOldestItemToTheNewest) {
    FeedFixture f;
    const std::string abc = Item("A") + Item("B") + Item("C");
    EXPECT_EQ(f.Pass(abc), "C");
    EXPECT_EQ(f.Marker(), "C");
    EXPECT_EQ(GetIniString("Service7", "Last Read GUID Comment", "", f.feed.iniPath, false),
              "This is the GUID of the last story that we read in. Deleting this string will result in us rereading "
              "all stories that are currently in the RSS file.");
    EXPECT_EQ(f.Pass(abc), "B");
    EXPECT_EQ(f.Pass(abc), "A");
    EXPECT_EQ(f.Pass(abc), "-");
    EXPECT_EQ(f.Marker(), "A");
    EXPECT_EQ(f.Pass(Item("D") + abc), "D");
    EXPECT_EQ(f.Pass(Item("D") + abc), "-");
    EXPECT_EQ(f.Pass(""), "-");

    // A marker that is absent from the feed, or differs only in letter case, starts again from the
    // oldest item; with two equal keys the first one counts, so the pass takes the item before it.
    struct Case {
        const char* what;
        std::string marker;
        std::string document;
        std::string chosen;
    } cases[] = {
        {"marker left the feed", "X", abc, "C"},
        {"first of two equal keys", "B", Item("A") + Item("B") + Item("B"), "A"},
        {"case counts", "b", abc, "C"},
        {"marker on the newest", "A", abc, "-"},
        {"empty marker", "", abc, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeedFixture g;
        // Writes the case's marker into the fresh settings file before the pass.
        GetIniString("Service7", "Last Read GUID", c.marker, g.feed.iniPath, true);
        EXPECT_EQ(g.Pass(c.document), c.chosen);
    }
}

TEST(FeedItemsTest, KeysThatTheSettingsFileWouldChangeStillMatch) {
    FeedFixture f;
    const std::string longKey(350, 'k');
    // Listed keys are already FeedKey'd, so the passes give the second long key, then the first,
    // then the trimmed "new one".
    const std::string document = Item("\n  \"new one\" \r\n") + Item(longKey + "1") + Item(longKey + "2");
    // The two long keys agree far beyond what a setting keeps; each still names its own item.
    EXPECT_EQ(f.Pass(document), FeedKey(longKey + "2"));
    EXPECT_EQ(f.Pass(document), FeedKey(longKey + "1"));
    EXPECT_EQ(f.Pass(document), "new one");
    EXPECT_EQ(f.Pass(document), "-");

    // Without GUIDs a feed still moves on, item by item.
    FeedFixture g;
    // Keys here are a link or a title: the title "Two", then the link that the first item prefers
    // over its title.
    const std::string plain = "<item><title>One</title><link>http://h/1</link></item>"
                              "<item><title>Two</title></item>";
    EXPECT_EQ(g.Pass(plain), "Two");
    EXPECT_EQ(g.Pass(plain), "http://h/1");
    EXPECT_EQ(g.Pass(plain), "-");
}

// Any key over 299 bytes comes out at exactly 299 and stays so when read back. The first 200 bytes
// pass unchanged, and keys that share 299 bytes or differ only in their first still come out
// different. Trimming comes before shortening.
TEST(FeedItemsTest, KeysLongerThanASettingKeepTheirDifferenceWithinOne) {
    const std::string shared(299, 'g');
    const std::string keys[] = {
        FeedKey(shared + "a"),
        FeedKey(shared + "b"),
        FeedKey("a" + shared),
        FeedKey(std::string(5000, 'x')),
        FeedKey("  \"" + shared + "q\"\r\n"),
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key.size(), 299u);
        EXPECT_EQ(FeedKey(key), key);  // as the settings file gives it back
        for (const std::string& other : keys)
            EXPECT_TRUE(&other == &key || other != key);
    }
    EXPECT_EQ(keys[0].substr(0, 200), shared.substr(0, 200));
    EXPECT_EQ(FeedKey(shared + "a"), keys[0]);
    EXPECT_EQ(FeedKey(shared + "q"), keys[4]);
}

// Both servers take the same user and password, but only the feed's own server is given them.
// Pages over the 200000-byte limit are cut to it; a page is cut at its first zero byte. Empty and
// relative addresses fall back without a status line.
TEST(FeedItemsTest, ItemPagesComeWithTheirOutcome) {
    HttpTestServer server({.tls = false, .auth = "feeds:s3cr3t"});
    HttpTestServer other({.tls = false, .auth = "feeds:s3cr3t"});
    ASSERT_TRUE(server.IsReady());
    ASSERT_TRUE(other.IsReady());
    server.SetFixture("story.html", "<html>story</html>");
    server.SetFixture("big.html", std::string(250000, 'b'));
    server.SetFixture("zero.html", std::string("before\0after", 12));
    other.SetFixture("story.html", "<html>elsewhere</html>");
    FeedFixture f;
    f.feed.feedUrl = server.Url("/feed.xml");
    f.feed.urlUser = "feeds";
    f.feed.urlPassword = "s3cr3t";

    struct Case {
        std::string address;
        PageOutcome outcome;
        std::string text;
        std::vector<std::string> statusLines = {};
    } cases[] = {
        {server.Url("/story.html"), PageOutcome::Fetched, "<html>story</html>"},
        {server.Url("/private/story.html"), PageOutcome::Fetched, "<html>story</html>"},
        {server.Url("/big.html"), PageOutcome::LimitReached, std::string(200000, 'b')},
        {server.Url("/zero.html"), PageOutcome::Fetched, "before"},
        {server.Url("/status/404"), PageOutcome::Fallback, kFallbackPage, {"Service7 failed to read RSS file.\n"}},
        // Our credentials are for the feed's own server.
        {other.Url("/private/story.html"), PageOutcome::Fallback, kFallbackPage,
         {"Service7 failed to read RSS file.\n"}},
        {"", PageOutcome::Fallback, kFallbackPage},
        {"story.html", PageOutcome::Fallback, kFallbackPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        f.statusLines.clear();
        // As a reader asks at every pass until the page is in.
        CItemPageFetcher pages;
        std::optional<ItemPage> fetched;
        // Page gives no value while the fetch is still running, so the same fetcher is polled
        // until it gives a page.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (fetched = pages.Page(c.address, 200000, f.feed)).has_value(); }));
        const ItemPage& page = *fetched;
        EXPECT_EQ(page.outcome, c.outcome);
        EXPECT_TRUE(page.text == c.text) << page.text.substr(0, 100);
        EXPECT_EQ(f.statusLines, c.statusLines);
    }
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // Requests go out as HTTP/1.0 with this User-Agent.
    EXPECT_EQ(requests[0].version, "HTTP/1.0");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Halvor Session2");
    // The other server's last request must have no credentials.
    EXPECT_EQ(other.Requests().back().Header("Authorization"), "<none>");
}

} // namespace
