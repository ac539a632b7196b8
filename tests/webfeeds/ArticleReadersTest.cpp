// The article readers of wire types 125 and 126: the GUID file, the last-read marker, the cleaned
// story text and the XML export, on real files in a temporary folder.
#include "webfeeds/ArticleReaders.h"
#include "Delivered.h"
#include "access/FileWork.h"
#include "capture/CategoryLists.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/StationTemp.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/StationTempCopies.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// One feed item's inner markup; tests set the guid and change only what a case needs.
struct Item {
    std::string guid;
    std::string date = "2026-03-03T10:15:00Z";
    std::string slug = "Slug";
    std::string categories = "Sports";
    std::string body = "Body";

    std::string Content() const {
        return "<guid isPermaLink=\"false\">" + guid + "</guid><cnn-article:lastModifiedDate>" + date +
               "</cnn-article:lastModifiedDate><cnn-article:slug>" + slug + "</cnn-article:slug>"
               "<cnn-article:priority>1</cnn-article:priority><cnn-article:categories>" + categories +
               "</cnn-article:categories><cnn-article:body>" + body + "</cnn-article:body>";
    }
    // The key this test expects from the reader: guid, date and Content's length joined by
    // underscores, such as "A_2026-03-03T10:15:00Z_" plus the length.
    std::string Key() const { return guid + "_" + date + "_" + std::to_string(Content().size()); }
};

// Items go into the document in the order given; the reader takes the last unknown item first, so
// lists are written newest first.
std::string Feed(const std::vector<Item>& items) {
    std::string document = "<?xml version=\"1.0\"?><rss><channel>";
    for (const Item& item : items)
        document += "<item>" + item.Content() + "</item>";
    return document + "</channel></rss>";
}

class ArticleReadersTest : public ::testing::Test {
protected:
    ArticleReadersTest() {
        // Per these tests, names match regardless of case: "entertainment" converts to 'e',
        // "SPANISH" is ignored, and any name not converted gets 'z'.
        const auto conversions = ParseCategoryConversions("s-Sports,e-Entertainment");
        const auto ignored = ParseCategoryNames("Spanish");
        articles.feed.section = "Service5";
        articles.feed.iniPath = dir / "halvfeed.ini";
        articles.isIgnoredCategory = [ignored](const std::string& name) { return ContainsCategory(ignored, name); };
        articles.categoryConversion = [conversions](const std::string& name) {
            return CategoryConversionOf(conversions, name);
        };
        articles.guidFilename = dir / "guids.txt";
        platform::MakeDirectory(dir / "out");
        articles.fileOutputPath = dir / "out/";
    }

    // The slug of the story a pass of type 125 delivers, "-" for none.
    std::string Pass125(const std::vector<Item>& items) {
        // The key goes into guidList and the GUID file only once the story is passed to Delivered,
        // as the work-thread test shows.
        const FeedStory story = Delivered(ReadArticleFeed(Feed(items), articles, guidList));
        return story.keep ? story.slug : "-";
    }
    std::string GuidFile() const { return testsupport::ReadFileBytes(articles.guidFilename); }

    testsupport::TempDir dir;
    ArticleFeed articles;
    std::vector<std::string> guidList;
    // The clock gives export names their 2026-03-03 prefix.
    platform::ManualClock clock{platform::MakeLocalTime(2026, 3, 3, 14, 5, 9)};
    platform::ScopedClock useClock{clock};
};

TEST_F(ArticleReadersTest, KeysJoinGuidDateAndContentLengthInTheSettingsForm) {
    const Item plain{"g1"};
    // The guid has spaces around it and a line feed in it, and the date is empty.
    const Item untidy{"  g2\nline  ", ""};
    const std::string bare = "<item><cnn-article:slug>x</cnn-article:slug></item>";
    const ArticleItemList list = ListArticleItems(Feed({plain, untidy}) + bare);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0], plain.Content());
    // Leading blanks are dropped, the line feed becomes a space, trailing blanks stay, and an
    // empty date leaves "__". The bare item's length is its size less the 13 bytes of "<item>" and
    // "</item>".
    EXPECT_EQ(list.keys, (std::vector<std::string>{plain.Key(), "g2 line  __" + std::to_string(untidy.Content().size()),
                                                   "__" + std::to_string(bare.size() - 13)}));
}

TEST_F(ArticleReadersTest, GuidFileRemembersHandledItemsAcrossRestarts) {
    const Item a{"A"}, b{"B"}, c{"C", "2026-03-03T11:00:00Z", "Third"}, d{"D", "2026-03-03T12:00:00Z", "Fourth"};
    // As the station writes the file: each key with a CR of its own before the CR LF.
    testsupport::WriteFileBytes(articles.guidFilename, a.Key() + "\r\r\n" + b.Key() + "\r\r\n");

    // Type 125 puts "CN-" before the slug.
    EXPECT_EQ(Pass125({c, b, a}), "CN-Third");
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), b.Key(), c.Key()}));
    EXPECT_EQ(GuidFile(), a.Key() + "\r\r\n" + b.Key() + "\r\r\n" + c.Key() + "\r\r\n");

    // A and B left the feed: one of them is forgotten per new item, the newest first.
    EXPECT_EQ(Pass125({d, c}), "CN-Fourth");
    // One new item (D) forgets one item no longer in the feed: B, the newer of A and B.
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), c.Key(), d.Key()}));

    // Nothing new: no story, list and file as they were.
    const std::string file = GuidFile();
    EXPECT_EQ(Pass125({d, c}), "-");
    EXPECT_EQ(GuidFile(), file);

    // After a restart the keys read back equal the items' keys, CRs and all.
    guidList.clear();
    EXPECT_EQ(Pass125({d, c}), "-");
    // Reading the file back gives the same keys as the list held before.
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), c.Key(), d.Key()}));

    // A changed item is a new one.
    Item changed = d;
    changed.date = "2026-03-03T12:30:00Z";
    EXPECT_EQ(Pass125({changed, c}), "CN-Fourth");
}

TEST_F(ArticleReadersTest, GuidFileReadingStopsAtTheFirstEmptyLineAndMissingFilesStartEmpty) {
    const Item a{"A"}, b{"B"};
    testsupport::WriteFileBytes(articles.guidFilename, a.Key() + "\r\n\r\n" + b.Key() + "\r\n");
    // The empty line stops the reading, so only A is known and B counts as new.
    EXPECT_EQ(Pass125({b, a}), "CN-Slug");
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), b.Key()}));

    guidList.clear();
    // A file that cannot be read starts the list empty. With nothing known, the pass takes the
    // item last in the feed, A.
    articles.guidFilename = dir / "missing/guids.txt";  // cannot be read or written
    EXPECT_EQ(Pass125({b, a}), "CN-Slug");
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key()}));
}

TEST_F(ArticleReadersTest, AGuidFileLineWithoutAKeyDoesNotCutTheKeysBehindIt) {
    const Item a{"A"}, b{"B"}, left{"Left"};
    // Unlike an empty line, a line of blanks does not stop the reading. Left has gone from the
    // feed and is forgotten when B comes in.
    testsupport::WriteFileBytes(articles.guidFilename, "  \r\r\n" + left.Key() + "\r\r\n" + a.Key() + "\r\r\n");
    EXPECT_EQ(Pass125({b, a}), "CN-Slug");
    EXPECT_EQ(GuidFile(), a.Key() + "\r\r\n" + b.Key() + "\r\r\n");

    // After a restart both items are known.
    guidList.clear();
    EXPECT_EQ(Pass125({b, a}), "-");
}

TEST_F(ArticleReadersTest, IgnoredCategoryDropsTheItemButRecordsIt) {
    const Item spanish{"S", "d", "Noticias", "SPANISH"}, sports{"T", "d", "Game", "Sports"};
    // The ignored item comes last in the feed, so it is taken first. It yields no story, but its
    // key is recorded without Delivered.
    EXPECT_EQ(Pass125({sports, spanish}), "-");
    EXPECT_EQ(guidList, std::vector<std::string>{spanish.Key()});
    // The next pass takes Sports: category 's', and priority 'z' whatever the item's own priority.
    const FeedStory story = ReadArticleFeed(Feed({sports, spanish}), articles, guidList);
    ASSERT_TRUE(story.keep);
    EXPECT_EQ(story.slug, "CN-Game");
    EXPECT_EQ(story.category, 's');
    EXPECT_EQ(story.priority, 'z');
}

TEST_F(ArticleReadersTest, StoryTextIsTheSlugAndTheBodyWithoutItsMarkup) {
    struct Case {
        const char* what;
        std::string slug;
        std::string categories;
        std::string body;
        std::string text;
        std::string storySlug;
        char category;
    } cases[] = {
        {"CDATA body", "Hello", "Sports", "<![CDATA[<p><strong>H</strong>ello</p>]]>", "Hello\n\nHello\n\n", "CN-Hello",
         's'},
        {"escaped markup", "S", "entertainment",
         "&lt;div class='cnn-paragraph'&gt;One&lt;/div&gt;&lt;div class=\"news-spacer\"&gt;Two&lt;br&gt;"
         "&lt;p&gt;&lt;/p&gt;&lt;p&gt;Three&lt;/p&gt;",
         "S\n\nOne\n\nTwo\nThree\n\n", "CN-S", 'e'},
        {"plain markup and line feeds", "S", "Weather",
         "<div class='cnn-subheading'>Sub</div>\nline<br><em>kept text</em><p></p>", "S\n\nSub\n line\nkept text",
         "CN-S", 'z'},
        {"comments stay, an open tag ends the removal", "S", "", "a<!-- c -->b<i>c</i> d <e", "S\n\na<!-- c -->bc d <e",
         "CN-S", 'z'},
        {"a section shorter than its markers", "S", "", "<![CDATA[]]", "S\n\n<![CDATA[]]", "CN-S", 'z'},
        {"no slug", "", "", "B", "\n\nB", "CN-", 'z'},
        {"long slug", "A slug of more than twenty", "", "B", "A slug of more than twenty\n\nB",
         "CN-A slug of more than t", 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no keys known.
        guidList.clear();
        const FeedStory story = ReadArticleFeed(Feed({{"g", "d", c.slug, c.categories, c.body}}), articles, guidList);
        ASSERT_TRUE(story.keep);
        EXPECT_EQ(story.text, c.text);
        EXPECT_EQ(story.slug, c.storySlug);
        EXPECT_EQ(story.category, c.category);
    }
    // An item without its slug element has an empty slug.
    guidList.clear();
    // A missing slug element gives no "CN-" at all, unlike the empty element in the "no slug"
    // case.
    const FeedStory bare = ReadArticleFeed("<item><guid>x</guid><cnn-article:body>B</cnn-article:body></item>",
                                           articles, guidList);
    EXPECT_EQ(bare.slug, "");
    EXPECT_EQ(bare.text, "\n\nB");
}

TEST_F(ArticleReadersTest, ExportWritesTheItemAsAnXmlFileAndKeepsAnEmptyStory) {
    const Item item{"urn:cnn:1", "2026-03-03T10:15:00Z", "Storm", "Sports", "<![CDATA[<p>Rain</p>]]>"};
    // Type 126 keeps a story with empty text and the slug without "CN-", and records the key as
    // the Last Read GUID marker.
    const FeedStory story = Delivered(ExportArticleFeed(Feed({item}), articles));
    ASSERT_TRUE(story.keep);
    EXPECT_EQ(story.text, "");
    EXPECT_EQ(story.slug, "Storm");
    EXPECT_EQ(story.category, 's');
    EXPECT_EQ(GetIniString("Service5", "Last Read GUID", "<none>", articles.feed.iniPath, false), item.Key());

    // The name is the clock's date, then the key with each ':' turned into '_'.
    const std::string name = "2026-03-03-urn_cnn_1_2026-03-03T10_15_00Z_" + std::to_string(item.Content().size()) + ".xml";
    EXPECT_EQ(platform::ListDirectory(dir / "out"), std::vector<std::string>{name});
    // guid becomes id, the elements lose their namespace prefix, the body is copied as it stands,
    // CDATA and all, and lines end in CR LF.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / ("out/" + name)),
              "<?xml version='1.0' encoding='UTF-8'?>\r\n<article>\r\n<id>urn:cnn:1</id><lastModifiedDate>"
              "2026-03-03T10:15:00Z</lastModifiedDate><slug>Storm</slug><priority>1</priority><category>Sports"
              "</category><body><![CDATA[<p>Rain</p>]]></body>\r\n</article>");

    // The marker names the only item: nothing new, nothing exported.
    platform::RemoveFile(dir / ("out/" + name));
    EXPECT_FALSE(ExportArticleFeed(Feed({item}), articles).keep);
    EXPECT_TRUE(platform::ListDirectory(dir / "out").empty());
}

// Keys past what a file name holds: each item still gets its export file, and a name of its own.
TEST_F(ArticleReadersTest, ItemsWithLongKeysAreExportedUnderNamesOfTheirOwn) {
    // Keys of more than 300 bytes: the names are cut, so each file is told apart by its content.
    const Item older{"urn:cnn:" + std::string(300, 'x') + "1", "d", "Older"};
    const Item newer{"urn:cnn:" + std::string(300, 'x') + "2", "d", "Newer"};
    // One item a pass, oldest first: each was marked delivered.
    for (const Item& item : {older, newer})
        EXPECT_EQ(Delivered(ExportArticleFeed(Feed({newer, older}), articles)).slug, item.slug);
    std::vector<std::string> ids;
    for (const std::string& name : platform::ListDirectory(dir / "out")) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.size(), 255u);
        EXPECT_EQ(name.rfind("2026-03-03-urn_cnn_xxx", 0), 0u);
        const std::string exported = testsupport::ReadFileBytes(dir / ("out/" + name));
        // The substring runs from "<id>" up to "</id>", so it keeps the opening tag.
        ids.push_back(exported.substr(exported.find("<id>"), exported.find("</id>") - exported.find("<id>")));
    }
    // Sorted so the check does not depend on the listing order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"<id>" + older.guid, "<id>" + newer.guid}));
}

TEST_F(ArticleReadersTest, ExportedItemsComeOldestFirstAndIgnoredOnesAreNotExported) {
    const Item first{"1"}, spanish{"2", "d", "Hola", "Spanish"}, third{"3", "d", "Third", "Politics"};
    std::vector<std::string> slugs;
    for (int pass = 0; pass < 4; ++pass) {
        const FeedStory story = Delivered(ExportArticleFeed(Feed({third, spanish, first}), articles));
        slugs.push_back(story.keep ? story.slug : "-");
    }
    // The ignored Spanish item takes a pass of its own with no story; after Third nothing is new,
    // and only two files were written.
    EXPECT_EQ(slugs, (std::vector<std::string>{"Slug", "-", "Third", "-"}));
    EXPECT_EQ(platform::ListDirectory(dir / "out").size(), 2u);
}

// The GUID file and the export folder on a real FTP server (pyftpdlib on loopback).
class ArticleReadersOnFtpTest : public ArticleReadersTest {
protected:
    void SetUp() override {
        // Each test has its own server on its own port, so clients pooled for an earlier test's
        // server are closed before and after each one.
        ASSERT_TRUE(server.IsReady());
        platform::MakeDirectory(served / "out");
        testsupport::CloseFtpClientPool();
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
        // A file on FTP is written as "URL|user|password|".
        articles.guidFilename = url + "guids.txt|halvor|s3cret|";
        articles.fileOutputPath = url + "out/|halvor|s3cret|";
        articles.feed.addStatusLine = [this](const std::string& line) { statusLines.push_back(line); };
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    testsupport::TempDir served;
    testsupport::ServerProcess server{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
    std::vector<std::string> statusLines;
    testsupport::SkipClock skipClock;
    platform::ScopedClock useSkipClock{skipClock};
};

TEST_F(ArticleReadersOnFtpTest, GuidFileIsReadFromAndWrittenToTheServer) {
    const Item a{"A"}, b{"B"}, c{"C", "2026-03-03T11:00:00Z", "Third"};
    testsupport::WriteFileBytes(served / "guids.txt", a.Key() + "\r\r\n" + b.Key() + "\r\r\n");

    EXPECT_EQ(Pass125({c, b, a}), "CN-Third");
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), b.Key(), c.Key()}));
    EXPECT_EQ(testsupport::ReadFileBytes(served / "guids.txt"),
              a.Key() + "\r\r\n" + b.Key() + "\r\r\n" + c.Key() + "\r\r\n");

    // After a restart the keys come back from the server: nothing new.
    guidList.clear();
    EXPECT_EQ(Pass125({c, b, a}), "-");
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), b.Key(), c.Key()}));
    // No temporary copy of a server file is left in the station's folder after reading or writing.
    EXPECT_TRUE(testsupport::StationTempCopies().empty());
}

TEST_F(ArticleReadersOnFtpTest, ExportFileArrivesOnTheServerByteForByte) {
    const Item item{"urn:cnn:1", "2026-03-03T10:15:00Z", "Storm", "Sports", "<p>Rain</p>"};
    ASSERT_TRUE(Delivered(ExportArticleFeed(Feed({item}), articles)).keep);

    // The expected name uses the date from skipClock, which runs on wall time, not the fixture's
    // manual date.
    const std::tm today = platform::LocalTime(skipClock.Now());
    const std::string name = ArticleExportPath("", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, item.Key());
    EXPECT_EQ(platform::ListDirectory(served / "out"), std::vector<std::string>{name});
    EXPECT_EQ(testsupport::ReadFileBytes(served / ("out/" + name)),
              "<?xml version='1.0' encoding='UTF-8'?>\r\n<article>\r\n<id>urn:cnn:1</id><lastModifiedDate>"
              "2026-03-03T10:15:00Z</lastModifiedDate><slug>Storm</slug><priority>1</priority><category>Sports"
              "</category><body><p>Rain</p></body>\r\n</article>");
    EXPECT_TRUE(testsupport::StationTempCopies().empty());
    EXPECT_TRUE(statusLines.empty());

    // A folder the server does not have: the export stays in its copy, and the status line says
    // where, without the password.
    const Item next{"urn:cnn:2", "2026-03-03T10:20:00Z", "Wind"};
    articles.fileOutputPath = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/missing/|halvor|s3cret|";
    // Item was already exported, so only next is new.
    ASSERT_TRUE(ExportArticleFeed(Feed({next, item}), articles).keep);
    const std::vector<std::string> kept = testsupport::StationTempCopies();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(statusLines.size(), 1u);
    EXPECT_NE(statusLines[0].find(platform::StationTempFolder() + kept[0]), std::string::npos) << statusLines[0];
    EXPECT_EQ(statusLines[0].find("s3cret"), std::string::npos) << statusLines[0];
    EXPECT_EQ(testsupport::ReadFileBytes(platform::StationTempFolder() + kept[0])
                  .rfind("<?xml version='1.0' encoding='UTF-8'?>\r\n<article>\r\n<id>urn:cnn:2</id>", 0),
              0u);
    // Removed so later checks for leftover copies start empty.
    platform::RemoveFile(platform::StationTempFolder() + kept[0]);
}

// With the reader's work thread the files on the server are read and written there: a pass that
// needs one yields no story until it is done, and the same pass after takes its outcome.
TEST_F(ArticleReadersOnFtpTest, WithAWorkThreadTheGuidFileAndTheExportWaitOffThePass) {
    CWorkerPool pool;
    CFileWork work(pool);
    articles.feed.fileWork = &work;
    const Item a{"A"}, b{"B"}, c{"C", "2026-03-03T11:00:00Z", "Third"};
    testsupport::WriteFileBytes(served / "guids.txt", a.Key() + "\r\r\n");
    // Until the work is done, the pass is pending each time, and nothing is handled.
    auto passUntilDone = [&](const std::function<FeedStory()>& pass) {
        // Repeats the pass up to 2000 times, waiting at most 10 ms for the work each time; every
        // pending pass must neither keep the story nor mark it delivered.
        FeedStory story = pass();
        for (int passes = 0; story.pagePending && passes < 2000; ++passes) {
            EXPECT_TRUE(story.keep == false && !story.markDelivered);
            testsupport::WaitUntil([&] { return work.Ready(); }, std::chrono::milliseconds(10));
            story = pass();
        }
        return story;
    };
    FeedStory story = ReadArticleFeed(Feed({c, b, a}), articles, guidList);
    EXPECT_TRUE(story.pagePending);
    // The GUID file is still being read, so no key is known yet.
    EXPECT_TRUE(guidList.empty());
    story = passUntilDone([&] { return ReadArticleFeed(Feed({c, b, a}), articles, guidList); });
    EXPECT_EQ(story.slug, "CN-Slug");
    EXPECT_EQ(guidList, std::vector<std::string>{a.Key()});
    // The GUID file goes up after the story is kept, on the work's thread.
    Delivered(story);
    EXPECT_EQ(guidList, (std::vector<std::string>{a.Key(), b.Key()}));
    // The file is written on the work's thread, so it is polled for.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadFileBytes(served / "guids.txt") == a.Key() + "\r\r\n" + b.Key() + "\r\r\n"; }));
    EXPECT_TRUE(work.TakeStatusLines().empty());

    // An export to a folder the server does not have: the pass that takes it tells where the copy is.
    articles.fileOutputPath = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/missing/|halvor|s3cret|";
    story = ExportArticleFeed(Feed({c}), articles);
    EXPECT_TRUE(story.pagePending);
    // The status line comes only with the pass that takes the outcome, not while it is pending.
    EXPECT_TRUE(statusLines.empty());
    story = passUntilDone([&] { return ExportArticleFeed(Feed({c}), articles); });
    EXPECT_TRUE(story.keep);
    ASSERT_EQ(statusLines.size(), 1u);
    EXPECT_NE(statusLines[0].find("The written copy is kept in " + platform::StationTempFolder()), std::string::npos)
        << statusLines[0];
    for (const std::string& kept : testsupport::StationTempCopies())
        platform::RemoveFile(platform::StationTempFolder() + kept);
}

TEST(ArticleExportPathTest, UnsafeBytesOfTheKeyBecomeUnderscores) {
    const struct {
        std::string key;
        std::string name;
    } cases[] = {
        {"a:b", "a_b"},
        {"../up", ".._up"},
        {"x\\y/z", "x_y_z"},
        {std::string("t\tn\nr\x7f") + '\0', "t_n_r__"},
        {"<q>\"|?*", "_q_____"},
        {"caf\xE9 ok", "caf\xE9 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ':', '\\', '/', '<', '>', '"', '|', '?', '*', control bytes, DEL and NUL become '_';
        // dots, spaces and bytes above 0x7F stay. "t\tn\nr\x7f\0" gives "t_n_r__".
        EXPECT_EQ(ArticleExportPath("C:\\Output\\", 2026, 3, 3, c.key), "C:\\Output\\2026-03-03-" + c.name + ".xml");
    }
}

// A name holds 255 bytes: a key that fits keeps its name, a longer one is cut and ends in 16 hex
// digits of its SHA-256.
TEST(ArticleExportPathTest, LongKeysAreCutAndEndInADigestOfTheWholeKey) {
    // 11 bytes of date prefix, 240 of key and 4 of ".xml" make 255. 241 bytes of key give 11 + 223
    // + '-' + 16 + 4, also 255.
    const std::string fits(240, 'a');
    const std::string over(241, 'a');
    const struct {
        std::string key;
        std::string name;
    } cases[] = {
        {fits, fits},
        {over, std::string(223, 'a') + "-ec6e326ef29fe322"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.size());
        EXPECT_EQ(ArticleExportPath("C:\\Output\\", 2026, 3, 3, c.key), "C:\\Output\\2026-03-03-" + c.name + ".xml");
    }
    // Keys alike up to their last byte name two files.
    EXPECT_NE(ArticleExportPath("", 2026, 3, 3, over + "1"), ArticleExportPath("", 2026, 3, 3, over + "2"));
}

} // namespace
