// The RSS wire types as CAPService runs them: the polled document in the story buffer, the
// reader's story stored in its place, the markers in a real settings file, item pages from the
// test server.
#include "parsers/APService.h"
#include "app/FeedReaders.h"

#include "foundation/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "support/ParseOnceReady.h"
#include "support/HttpTestServer.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::HttpTestServer;

class APServiceFeedsTest : public ::testing::Test {
protected:
    // Every test talks to the server, so a server that failed to start stops each test at once.
    void SetUp() override { ASSERT_TRUE(server.IsReady()); }

    // Service 3 of `wireType` polling the server's feed.xml as reader:pa55.
    std::unique_ptr<CAPService> Service(int wireType) {
        // The reader comes from CreateFeedReader for the same wire type. Service number 3 makes
        // the service use section "Service3".
        auto service = std::make_unique<CAPService>(context, static_cast<std::uint16_t>(wireType), CreateFeedReader(wireType, context));
        service->m_nServiceNumber = 3;
        // Input is wire type, feed URL, user and password, comma-separated. The credentials are
        // the ones checked on downloads below.
        service->ConfigureInput(std::to_string(wireType) + "," + server.Url("/feed.xml") + ",reader,pa55", 100);
        // Written before ReadSettings so the service reads it. The download test expects this
        // folder as "C:\Audio\".
        platform::WritePrivateProfileString("Service3", "Audio Path", "C:\\Audio", iniPath);
        service->ReadSettings("Service3", iniPath);
        return service;
    }

    // One pass over `document` as the pipeline makes it. A parse that waits for its item page goes
    // on as the ticks take it: ReadStory completes the story again once the page is in. The story
    // is then stored (or dropped on purpose) unless told it was lost.
    static int Pass(CAPService& service, const std::string& document, bool kept = true) {
        const int parsed = Parse(service, document);
        // A waiting parse stores nothing, and StoryDone runs only once the parse has its answer.
        // kept=false drops the story.
        if (parsed != CWireService::kParseWaiting)
            service.StoryDone(kept);
        return parsed;
    }
    // Pass up to the parse: the station stops before the story is stored.
    static int Parse(CAPService& service, const std::string& document) {
        // Each pass starts from an empty story buffer holding only the document.
        service.ResetStory();
        service.StoreStoryText(document.data(), static_cast<int>(document.size()));
        return testsupport::ParseOnceReady(service);
    }
    static std::string Story(const CAPService& service) {
        // Only the first m_nStoryLength bytes count as the story.
        return std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
    }
    std::string Ini(const std::string& key) const { return GetIniString("Service3", key, "<none>", iniPath, false); }

    // Service 3 of one of the item readers, each with its GUID element, GUID file and export folder
    // in the temporary folder.
    std::unique_ptr<CAPService> ItemReader(int wireType) {
        // GUID element name, GUID file and export folder all lie in the temporary folder, so they
        // go away with it.
        platform::WritePrivateProfileString("Service3", "Main Rss Guid Block Name", "guid", iniPath);
        platform::WritePrivateProfileString("Service3", "Guid Filename", dir / "guids.txt", iniPath);
        platform::WritePrivateProfileString("Service3", "File Output Path", dir.Path(), iniPath);
        return Service(wireType);
    }
    // Items every item reader reads, given as (GUID, title) in document order; each links to a page
    // of the server, and its title is its slug.
    std::string ItemDocument(const std::vector<std::pair<std::string, std::string>>& items) {
        // Every item links to the same item.html, so readers that fetch pages get one fixture.
        server.SetFixture("item.html", "<div class=\"entry-content\">Page</div><div class=\"story-body\">Body</div>");
        std::string document = "<rss><channel>";
        // Items are written in the given order. The pair given last is the oldest and is the one
        // read first.
        for (const auto& [guid, title] : items)
            document += "<item><title>" + title + "</title><guid>" + guid + "</guid><link>" + server.Url("/item.html") +
                        "</link><description>Text</description><cnn-article:slug>" + title +
                        "</cnn-article:slug><cnn-article:body>Text</cnn-article:body></item>";
        return document + "</channel></rss>";
    }
    // Only type 125 prefixes its slug with "CN-".
    static std::string Slug(int wireType, const std::string& title) { return wireType == 125 ? "CN-" + title : title; }
    static constexpr int kItemReaders[] = {118, 119, 120, 121, 122, 125, 126};

    testsupport::TempDir dir;
    // Built from dir, so dir must be declared first.
    const std::string iniPath = dir / "halvfeed.ini";
    HttpTestServer server;
    testsupport::ServiceContext context;
};

TEST_F(APServiceFeedsTest, EachRssTypeStoresItsItemsOldestFirstThenDropsTheDocument) {
    server.SetFixture("a.html", "<div class=\"entry-content\">Page A</div><div class=\"story-body\">A body</div>");
    server.SetFixture("b.html", "<div class=\"entry-content\">Page B</div><div class=\"story-body\">B body</div>");
    // Second comes before First in the document, so reading oldest first starts from the last
    // item.
    const std::string document = "<rss><channel>"
                                 "<item><title>Second</title><guid>g-b</guid><dc:type>Sports</dc:type>"
                                 "<link>" + server.Url("/b.html") + "</link><description>Two</description></item>"
                                 "<item><title>First</title><guid>g-a</guid>"
                                 "<link>" + server.Url("/a.html") + "</link><description>One</description></item>"
                                 "</channel></rss>";
    // Per type: the first and second stories, the second story's category, and the key the type
    // keeps its marker under.
    struct Case {
        int wireType;
        std::string first, second;
        char secondCategory;
        const char* markerKey;
    } cases[] = {
        {118, "First\nOne", "Second\nTwo", 's', "Last Read GUID"},
        {119, "First\n\n[" + server.Url("/a.html") + "]\n\nOne", "Second\n\n[" + server.Url("/b.html") + "]\n\nTwo", 'z',
         "Last Read GUID"},
        {120, "First\n\n[" + server.Url("/a.html") + "]\n\nPage A", "Second\n\n[" + server.Url("/b.html") + "]\n\nPage B",
         'z', "Last Read GUID"},
        {121, "First\n\n[" + server.Url("/a.html") + "]\n\nPage A", "Second\n\n[" + server.Url("/b.html") + "]\n\nPage B",
         'z', "Last Read GUID"},
        // The story starts behind <div class="story-body" (the tag's own '>' stays).
        {122, "First\n\n[" + server.Url("/a.html") + "]\n\n>A body", "Second\n\n[" + server.Url("/b.html") + "]\n\n>B body",
         'z', "Last Read GUIDs 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wireType);
        // Clears both marker keys so each type starts with nothing read.
        platform::WritePrivateProfileString("Service3", "Last Read GUID", "", iniPath);
        platform::WritePrivateProfileString("Service3", "Last Read GUIDs 1", "", iniPath);
        platform::WritePrivateProfileString("Service3", "Main Rss Guid Block Name", "guid", iniPath);
        auto service = Service(c.wireType);

        // The first pass stores First with priority and category 'z' and the title as slug, and
        // moves the marker to g-a.
        ASSERT_EQ(Pass(*service, document), 1);
        EXPECT_EQ(Story(*service), c.first);
        EXPECT_EQ(service->m_Header.cPriority, 'z');
        EXPECT_EQ(service->m_Header.cCategory, 'z');
        EXPECT_STREQ(service->m_Header.szSlug, "First");
        EXPECT_EQ(Ini(c.markerKey), "g-a");

        ASSERT_EQ(Pass(*service, document), 1);
        EXPECT_EQ(Story(*service), c.second);
        // Only type 118 reads the Sports dc:type, as 's'; the others give 'z'.
        EXPECT_EQ(service->m_Header.cCategory, c.secondCategory);
        EXPECT_STREQ(service->m_Header.szSlug, "Second");

        // With both items read, the third pass stores nothing and leaves an empty story.
        EXPECT_EQ(Pass(*service, document), 0);
        EXPECT_EQ(service->m_nStoryLength, 0);
    }
}

TEST_F(APServiceFeedsTest, WhileAnItemPageIsOnItsWayTheTicksReadNothingAndTheMarkerStays) {
    for (const int wireType : {120, 121, 122}) {
        SCOPED_TRACE(wireType);
        const std::string page = "p" + std::to_string(wireType) + ".html";
        // The page is served under /held/, where the server answers only after Release.
        server.SetFixture(page, "<div class=\"entry-content\">Page A</div><div class=\"story-body\">A body</div>");
        const std::string document = "<rss><channel><item><title>First</title><guid>g-a</guid><link>" +
                                     server.Url("/held/" + page) + "</link></item></channel></rss>";
        const char* markerKey = wireType == 122 ? "Last Read GUIDs 1" : "Last Read GUID";
        platform::WritePrivateProfileString("Service3", markerKey, "", iniPath);
        platform::WritePrivateProfileString("Service3", "Main Rss Guid Block Name", "guid", iniPath);
        auto service = Service(wireType);
        // Taken before the parse, so the only request allowed is the one page fetch.
        const std::size_t requestsBefore = server.Requests().size();

        service->ResetStory();
        service->StoreStoryText(document.data(), static_cast<int>(document.size()));
        // Starts the page fetch and returns kParseWaiting without a story.
        ASSERT_EQ(service->ParseStory(), CWireService::kParseWaiting);
        // The ticks meanwhile read nothing, not even the feed, and the document stays in hand.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == requestsBefore + 1; }));
        for (int tick = 0; tick < 3; ++tick) {
            const std::uint8_t* raw = nullptr;
            int count = -1;
            // Each tick reports no story; count goes from -1 to 0, so it is written even when
            // nothing is read.
            EXPECT_FALSE(service->ReadStory(&raw, &count));
            EXPECT_EQ(count, 0);
        }
        // The document is still in the buffer and the marker is unchanged.
        EXPECT_EQ(Story(*service), document);
        EXPECT_EQ(Ini(markerKey), "");

        server.Release(page);
        const std::uint8_t* raw = nullptr;
        int count = -1;
        // Once the page is in, ReadStory reports a story but count stays 0: no new bytes come in.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return service->ReadStory(&raw, &count); }));
        EXPECT_EQ(count, 0);
        ASSERT_EQ(service->ParseStory(), 1);
        const std::string body = wireType == 122 ? ">A body" : "Page A";
        EXPECT_EQ(Story(*service), "First\n\n[" + server.Url("/held/" + page) + "]\n\n" + body);
        EXPECT_STREQ(service->m_Header.szSlug, "First");
        service->StoryDone(true);
        // The marker moves only at StoryDone(true).
        EXPECT_EQ(Ini(markerKey), "g-a");
        // Still one request: the ticks never polled the feed, and the page was fetched once.
        EXPECT_EQ(server.Requests().size(), requestsBefore + 1);
    }
}

// The item is recorded (marker, delivered list, GUID file) only once its story is kept: a station
// that stops between the choice and the store, or a story that ends up nowhere, delivers it again.
TEST_F(APServiceFeedsTest, AnItemCountsAsDeliveredOnlyOnceItsStoryIsKept) {
    for (const int wireType : kItemReaders) {
        SCOPED_TRACE(wireType);
        const std::string document = ItemDocument({{"g-b", "Second"}, {"g-a", "First"}});
        {
            // Parses First and is destroyed without StoryDone, like a station that stops before
            // the store.
            auto stopped = ItemReader(wireType);
            ASSERT_EQ(Parse(*stopped, document), 1);
            EXPECT_STREQ(stopped->m_Header.szSlug, Slug(wireType, "First").c_str());
        }
        auto service = ItemReader(wireType);
        // Dropped on purpose, so First is not recorded.
        ASSERT_EQ(Pass(*service, document, false), 1);
        EXPECT_STREQ(service->m_Header.szSlug, Slug(wireType, "First").c_str());
        // Kept now, yet it is still First: neither earlier pass recorded it.
        ASSERT_EQ(Pass(*service, document), 1);
        EXPECT_STREQ(service->m_Header.szSlug, Slug(wireType, "First").c_str());
        ASSERT_EQ(Pass(*service, document), 1);
        // Second follows only after First was kept.
        EXPECT_STREQ(service->m_Header.szSlug, Slug(wireType, "Second").c_str());
        EXPECT_EQ(Pass(*service, document), 0);
        // What was recorded lasts: after a restart nothing is new.
        EXPECT_EQ(Pass(*ItemReader(wireType), document), 0);

        // Removes the settings and GUID file so the next type starts with no record.
        platform::RemoveFile(iniPath);
        platform::RemoveFile(dir / "guids.txt");
    }
}

TEST_F(APServiceFeedsTest, GuidsThatAgreeBeyondWhatASettingHoldsAreStillTwoItems) {
    // 400 'g' before the suffixes "-new" and "-old", so the two GUIDs agree over their first 400
    // bytes.
    const std::string shared(400, 'g');
    for (const int wireType : kItemReaders) {
        SCOPED_TRACE(wireType);
        const std::string document = ItemDocument({{shared + "-new", "Second"}, {shared + "-old", "First"}});
        auto service = ItemReader(wireType);
        ASSERT_EQ(Pass(*service, document), 1);
        EXPECT_STREQ(service->m_Header.szSlug, Slug(wireType, "First").c_str());
        ASSERT_EQ(Pass(*service, document), 1);
        EXPECT_STREQ(service->m_Header.szSlug, Slug(wireType, "Second").c_str());
        EXPECT_EQ(Pass(*service, document), 0);

        platform::RemoveFile(iniPath);
        platform::RemoveFile(dir / "guids.txt");
    }
}

TEST_F(APServiceFeedsTest, AFeedTypeNeverGoesThroughTheHeaderRules) {
    auto service = Service(118);
    // Text with control bytes and a slug-like line, but no RSS item.
    const std::string apStory = "\x16\x16\x01x12\x1fy34\nu i SLUG-ONE more text\x02body";
    // Nothing is stored and the header keeps its defaults: 'z', 'z' and "Unknown", with story,
    // body and length all 0.
    EXPECT_EQ(Pass(*service, apStory), 0);
    EXPECT_EQ(service->m_Header.cPriority, 'z');
    EXPECT_EQ(service->m_Header.cCategory, 'z');
    EXPECT_STREQ(service->m_Header.szSlug, "Unknown");
    EXPECT_EQ(service->m_nStoryStart, 0);
    EXPECT_EQ(service->m_nBodyStart, 0);
    EXPECT_EQ(service->m_nStoryLength, 0);
}

TEST_F(APServiceFeedsTest, AStoryLongerThanTheStoryBufferIsCutToIt) {
    // A document that fills the buffer, whose anchor becomes a longer local path.
    auto service = Service(118);
    // "C:\" plus 200 'A' plus "\" is 204 bytes, far longer than the href "h/f.mp3", so replacing
    // the anchor grows the story.
    service->m_strAudioPath = "C:\\" + std::string(200, 'A') + "\\";
    const std::string head = "<item><guid>1</guid><description>&lt;a href=\"h/f.mp3\"&gt;&lt;/a&gt;";
    const std::string tail = "</description></item>";
    // Sizes the filler so the document is exactly kMaxStoryLength bytes; head and tail together
    // must be shorter than that.
    const std::string filler(CWireService::kMaxStoryLength - head.size() - tail.size(), 'w');
    ASSERT_EQ(Pass(*service, head + filler + tail), 1);
    ASSERT_EQ(service->m_nStoryLength, CWireService::kMaxStoryLength);
    // The item has no title, so the story starts with blank lines, then the local path in
    // brackets, then the filler, cut to the buffer's size.
    EXPECT_EQ(Story(*service), ("\n\n\n[" + service->m_strAudioPath + "f.mp3]\n" + filler).substr(0, CWireService::kMaxStoryLength));
}

TEST_F(APServiceFeedsTest, DownloadsTakeTheFeedsCredentialsOnlyToItsOwnServer) {
    auto service = Service(118);
    const std::string own = server.Url("/audio/own.mp3");
    const std::string elsewhere = "http://media.example/audio/other.mp3";
    // The item at the other host comes first in the document, so the own-server item is read and
    // handed over first.
    const std::string document = "<item><guid>2</guid><description>&lt;a href=\"" + elsewhere +
                                 "\"&gt;x&lt;/a&gt;</description></item>"
                                 "<item><guid>1</guid><description>&lt;a href=\"" + own +
                                 "\"&gt;x&lt;/a&gt;</description></item>";
    ASSERT_EQ(Pass(*service, document), 1);
    ASSERT_EQ(Pass(*service, document), 1);
    ASSERT_EQ(context.downloads.size(), 2u);
    EXPECT_EQ(context.downloads[0].address, own);
    EXPECT_EQ(context.downloads[0].destPath, "C:\\Audio\\");
    EXPECT_EQ(context.downloads[0].user, "reader");
    // The feed's user and password go only with the address on the feed's own server.
    EXPECT_EQ(context.downloads[0].password, "pa55");
    EXPECT_EQ(context.downloads[1].address, elsewhere);
    // An address on another host gets empty credentials.
    EXPECT_EQ(context.downloads[1].user, "");
    EXPECT_EQ(context.downloads[1].password, "");
}

// Feed content names what the helper fetches, so it gets web and ftp addresses only: never a
// local file or another scheme.
TEST_F(APServiceFeedsTest, OnlyWebAndFtpAddressesGoToTheDownloadHelper) {
    const std::string refusal = ": only http, https and ftp addresses are fetched.\n";
    // Places the anchor per reader: 118 escapes it in the description, 119 puts it in CDATA, and
    // 120 puts it in a page the reader fetches.
    auto document = [&](int wireType, const std::string& address) {
        if (wireType == 118)
            return "<item><guid>1</guid><description>&lt;a href=\"" + address + "\"&gt;x&lt;/a&gt;</description></item>";
        const std::string anchor = "<a href=\"" + address + "\">x</a>";
        if (wireType == 119)
            return "<item><guid>1</guid><description><![CDATA[" + anchor + "]]></description></item>";
        server.SetFixture("anchor.html", "<div class=\"entry-content\">" + anchor + "</div>");
        return "<rss><channel><item><guid>1</guid><link>" + server.Url("/anchor.html") + "</link></item></channel></rss>";
    };
    struct Case {
        int wireType;
        std::string address;
        bool handed;
    } cases[] = {
        {118, "file:///etc/passwd", false},
        {118, "clip.mp3", false},
        {118, "//media.example/clip.mp3", false},
        {118, "HTTP://media.example/clip.mp3", true},
        {119, "file:///tmp/clip.mp3", false},
        {119, "https://elsewhere.example/clip.mp3", true},
        {119, "smb://host/share/clip.wav", false},
        {120, "ftp://media.example/clip.wav", true},
        {120, "FILE:/etc/clip.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Clears the marker so each case's item is new.
        platform::WritePrivateProfileString("Service3", "Last Read GUID", "", iniPath);
        context.downloads.clear();
        const std::vector<std::string> linesBefore = testsupport::StatusLines(context.log);
        auto service = Service(c.wireType);
        ASSERT_EQ(Pass(*service, document(c.wireType, c.address)), 1);
        std::vector<std::string> added = testsupport::StatusLines(context.log);
        // Keeps only the status lines this case added.
        added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(linesBefore.size()));
        if (c.handed) {
            ASSERT_EQ(context.downloads.size(), 1u);
            EXPECT_EQ(context.downloads[0].address, c.address);
            EXPECT_TRUE(added.empty());
        } else {
            EXPECT_TRUE(context.downloads.empty());
            EXPECT_EQ(added, std::vector<std::string>{"Service3 refused to download " + c.address + refusal});
        }
        // The story names the file all the same.
        EXPECT_NE(Story(*service).find("C:\\Audio\\"), std::string::npos);
    }

    // One line per spell of refusals: a download handed over ends it.
    auto service = Service(118);
    // Document order is 5, 4, 3, 2, read oldest first. Item 2 is refused and reported; 3 is
    // refused in the same spell with no line; 4 is handed over, ending the spell; 5 is refused and
    // reported. Only b and e get a line.
    const std::string feed = "<item><guid>5</guid><description>&lt;a href=\"file:///e\"&gt;x&lt;/a&gt;</description></item>"
                             "<item><guid>4</guid><description>&lt;a href=\"http://m/4.mp3\"&gt;x&lt;/a&gt;</description></item>"
                             "<item><guid>3</guid><description>&lt;a href=\"file:///c\"&gt;x&lt;/a&gt;</description></item>"
                             "<item><guid>2</guid><description>&lt;a href=\"file:///b\"&gt;x&lt;/a&gt;</description></item>";
    platform::WritePrivateProfileString("Service3", "Last Read GUID", "", iniPath);
    const std::size_t linesBefore = testsupport::StatusLines(context.log).size();
    // Four passes, one item each.
    for (int pass = 0; pass < 4; ++pass)
        ASSERT_EQ(Pass(*service, feed), 1);
    std::vector<std::string> added = testsupport::StatusLines(context.log);
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(linesBefore));
    EXPECT_EQ(added, (std::vector<std::string>{"Service3 refused to download file:///b" + refusal,
                                               "Service3 refused to download file:///e" + refusal}));
}

} // namespace
