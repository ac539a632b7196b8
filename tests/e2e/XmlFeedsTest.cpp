// The XML wires, the article feeds and the audio items through halvor32-headless: documents
// dropped into watched folders, read back from the wire file, the settings folder, the export folder
// and the audio folder.
#include "HeadlessStation.h"

#include "audiotags/AudioFileHeader.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/RunCommand.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;
using namespace wirebytes;

// The frame and slot counts each test's StationFolder is made with; no test here stores more than
// three stories.
constexpr int kFrames = 256;
constexpr int kSlots = 32;

// A story as the wire file holds it: its header and its text, without the zeros that pad its last
// frame.
struct StoredStory {
    // Decoded from the story's type-1 frame; the tests read slug, priority, category, wire type
    // and the two start offsets from it.
    Header header;
    // The payloads of the type-2 frames that follow the header, joined in frame order.
    std::string text;
};

// Reads the stories back from the station's data file after the station has stopped: a type-1
// frame opens a new story and each following type-2 frame adds its payload to it.
std::vector<StoredStory> StoredStories(const StationFolder& station) {
    const std::string data = station.Data();
    std::vector<StoredStory> stories;
    // halvor32-mkwire left story 0 on frame 0 and its break on frame 1, where story 1 starts.
    for (std::size_t frame = 1; frame < data.size() / kFrame; ++frame) {
        const Frame f = DecodeFrame(data, frame);
        if (f.type == 1) {
            stories.push_back({DecodeHeaderFrame(data, frame), ""});
        } else if (f.type == 2 && !stories.empty()) {
            stories.back().text += f.payload;
        } else if (f.type != 2) {
            break;
        }
    }
    // If a story's text is all zeros, find_last_not_of returns npos, npos + 1 wraps to 0 and the
    // whole text is erased, giving "" rather than a run of zeros.
    for (StoredStory& story : stories)
        story.text.erase(story.text.find_last_not_of('\0') + 1);
    return stories;
}

// A file written whole beside the folder and renamed into it, as a feed delivers.
void Drop(const StationFolder& station, const std::string& folder, const std::string& name, const std::string& bytes) {
    // The staged name sits in the base folder, outside every watched folder, so a scan can never
    // see the file half written.
    const std::string staged = station.base / (".staged-" + name);
    testsupport::WriteFileBytes(staged, bytes);
    ASSERT_TRUE(platform::RenameNoReplace(staged, station.base / (folder + "/" + name)));
}

// Drops a file and waits until the station has read and deleted it.
void DropAndWaitTaken(const StationFolder& station, const std::string& folder, const std::string& name,
                      const std::string& bytes) {
    Drop(station, folder, name, bytes);
    // Waiting for the file to go keeps the drops apart: the next copy of a feed is only dropped
    // after the station has read the previous one.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !platform::PathExists(station.base / (folder + "/" + name)); }));
}

// MakeDirectory's result is not checked; the tests' own drops and waits fail if a folder is
// missing.
void MakeFolders(const StationFolder& station, std::initializer_list<const char*> folders) {
    for (const char* folder : folders)
        platform::MakeDirectory(station.base / folder);
}

// The "year-month-day-" prefix of the platform clock's local time, which the export reader puts in
// front of each file name.
std::string Today() { return platform::FormatTimeC("%Y-%m-%d-", platform::LocalTime(platform::Clock().Now())); }

// Folder files, renamed in whole, are taken at the first scan that sees them, and an idle folder is
// scanned every tick.
const std::string kQuickFolders = "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n";

// Each test gets a fresh station folder, starts halvor32-headless on it with Start, drops files
// into it, and calls Stop before reading the wire file back.
class XmlFeedsTest : public ::testing::Test {
protected:
    // Stops the test before any start if the station folder, with its wire file, could not be
    // made.
    void SetUp() override { ASSERT_TRUE(station.made); }

    // The quick folder settings always follow the station's own, and any per-service sections come
    // last.
    void Start(const std::string& services, const std::string& sections = "") {
        station.WriteSettings(station.Settings(services) + kQuickFolders + sections);
        headless = std::make_unique<Program>(station.base.Path(), kBin + "/halvor32-headless",
                                             std::vector<std::string>{"NoSplash"});
        ASSERT_TRUE(headless->Started());
        // Skips the 9 characters of "Service1=" and takes the rest up to the first \r: for
        // "Service1=112,C:\Feeds\112\r\n…" it waits for "Initializing Service1  112,C:\Feeds\112",
        // so nothing is dropped before the first service is set up.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing Service1  " + services.substr(9, services.find('\r') - 9)); }))
            << headless->Err();
    }
    // Polls the station's log until the line appears or WaitUntil gives up.
    bool WaitLogged(const std::string& line) {
        return testsupport::WaitUntil([&] { return station.Logged(line); });
    }
    // A SIGTERM must end the station with status 0; the tests read the wire file only after this.
    void Stop() {
        headless->Signal(SIGTERM);
        ASSERT_EQ(headless->Wait(), 0) << headless->Err();
    }

    // Built before SetUp runs, so SetUp can check it.
    StationFolder station{kFrames, kSlots};
    std::unique_ptr<Program> headless;
};

TEST_F(XmlFeedsTest, XmlWiresGetTheirFieldsAndACleanedBody) {
    MakeFolders(station, {"C", "C/Feeds", "C/Feeds/112", "C/Feeds/116", "C/Feeds/117"});
    Start("Service1=112,C:\\Feeds\\112\r\nService2=116,C:\\Feeds\\116\r\nService3=117,C:\\Feeds\\117\r\n");

    // The slug in the CDATA is 33 characters; the stored slug keeps its first 24, "Harbour cranes
    // collapsin".
    const std::string doc112 = "<NewsML><SLUG><![CDATA[Harbour cranes collapsing at dawn]]></SLUG><p>Text</p></NewsML>";
    const std::string head116 = "<story><slug>Fire</slug><section>Sports</section><priority>B</priority><body>";
    const std::string body116 = "<paragraph>Smoke &amp; ash</paragraph><paragraph>Roads &quot;closed&quot;</paragraph>";
    const std::string tail116 = "</body></story>";
    const std::string head117 =
        "<newsMessage><slugline>Vote</slugline><subject qcode=\"a1312cat:p\"/><urgency>3</urgency><body>";
    const std::string body117 = "<p>Polls close at 8.</p>\n<p>Count &mdash; tonight.</p>";
    const std::string tail117 = "</body></newsMessage>";
    Drop(station, "C/Feeds/112", "a.xml", doc112);
    Drop(station, "C/Feeds/116", "b.xml", head116 + body116 + tail116);
    Drop(station, "C/Feeds/117", "c.xml", head117 + body117 + tail117);
    ASSERT_TRUE(WaitLogged("Received Harbour cranes collapsin")) << headless->Out();
    ASSERT_TRUE(WaitLogged("Received CN-Fire")) << headless->Out();
    ASSERT_TRUE(WaitLogged("Received RT-Vote")) << headless->Out();
    Stop();

    // Entities are decoded and each closing paragraph tag becomes \r\n.
    const std::string cleaned116 = "Smoke & ash\r\nRoads \"closed\"\r\n";
    // The newline between the two <p> elements is kept as it is and &mdash; becomes the single
    // byte \x97.
    const std::string cleaned117 = "Polls close at 8.\r\n\nCount \x97 tonight.\r\n";
    struct Expected {
        const char* slug;
        char priority, category;
        int wireType;
        // Both start offsets are expected at the body's offset in the document: 0 for type 112,
        // whose document is stored unchanged, and the head's length for the other two.
        std::size_t bodyStart;
        std::string text;
    } const expected[] = {
        {"Harbour cranes collapsin", 'c', 'z', 112, 0, doc112},
        {"CN-Fire", 'b', 's', 116, head116.size(),
         head116 + cleaned116 + std::string(body116.size() - cleaned116.size(), ' ') + tail116},
        {"RT-Vote", 'r', 'p', 117, head117.size(),
         head117 + cleaned117 + std::string(body117.size() - cleaned117.size(), ' ') + tail117},
    };
    // Exactly three stories: one per dropped document.
    const std::vector<StoredStory> stories = StoredStories(station);
    ASSERT_EQ(stories.size(), 3u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.slug);
        // Matched by slug rather than by position, since the three services' stories may be stored
        // in any order.
        const auto story = std::find_if(stories.begin(), stories.end(),
                                        [&](const StoredStory& s) { return s.header.slug == e.slug; });
        ASSERT_NE(story, stories.end());
        EXPECT_EQ(story->header.priority, e.priority);
        EXPECT_EQ(story->header.category, e.category);
        EXPECT_EQ(story->header.wireType, e.wireType);
        EXPECT_EQ(story->header.storyStart, e.bodyStart);
        EXPECT_EQ(story->header.bodyStart, e.bodyStart);
        EXPECT_EQ(story->text, e.text);
    }
}

// An RSS item in the article feed format, every item with the same last-modified date.
struct Article {
    std::string guid, slug, categories, body;
    std::string Item() const {
        return "<item><guid>" + guid + "</guid><cnn-article:lastModifiedDate>2026-03-03T10:15:00Z"
               "</cnn-article:lastModifiedDate><cnn-article:slug>" + slug + "</cnn-article:slug><cnn-article:categories>" +
               categories + "</cnn-article:categories><cnn-article:body>" + body + "</cnn-article:body></item>";
    }
};

// Newest item first, as the feeds list them.
const std::vector<Article> kArticles = {
    {"urn:3", "Newest", "US Politics", "<p>Senate &lt;b&gt;votes&lt;/b&gt;.</p>"},
    {"urn:2", "Noticias", "Spanish", "<p>Hola.</p>"},
    {"urn:1", "Oldest", "Sports", "<![CDATA[<div class='cnn-paragraph'>Final <strong>score</strong></div>]]>"},
};

// The same three items in every drop; only what the station has already handled changes between
// reads.
std::string ArticleFeed() {
    std::string feed = "<rss><channel>";
    for (const Article& article : kArticles)
        feed += article.Item();
    return feed + "</channel></rss>";
}

TEST_F(XmlFeedsTest, ArticleReaderDeliversOneNewItemPerReadAndRemembersThemInTheSettingsFolder) {
    MakeFolders(station, {"C", "C/Feeds", "C/Feeds/125"});
    Start("Service1=125,C:\\Feeds\\125\r\n");

    // First read: the oldest item is delivered.
    DropAndWaitTaken(station, "C/Feeds/125", "1.xml", ArticleFeed());
    ASSERT_TRUE(WaitLogged("Received CN-Oldest")) << headless->Out();
    // The Spanish item is left out, but counts as handled.
    DropAndWaitTaken(station, "C/Feeds/125", "2.xml", ArticleFeed());
    // Third read: the newest item, the one left after the oldest and the skipped Spanish one.
    DropAndWaitTaken(station, "C/Feeds/125", "3.xml", ArticleFeed());
    ASSERT_TRUE(WaitLogged("Received CN-Newest")) << headless->Out();
    // Fourth read: all three GUIDs are remembered, so nothing more is stored and the count stays
    // at two.
    DropAndWaitTaken(station, "C/Feeds/125", "4.xml", ArticleFeed());
    Stop();

    const std::vector<StoredStory> stories = StoredStories(station);
    ASSERT_EQ(stories.size(), 2u);
    EXPECT_EQ(stories[0].header.slug, "CN-Oldest");
    EXPECT_EQ(stories[0].header.category, 's');
    EXPECT_EQ(stories[0].header.priority, 'z');
    // Slug, a blank line, then the body with its CDATA unwrapped and its tags removed.
    EXPECT_EQ(stories[0].text, "Oldest\n\nFinal score\n");
    EXPECT_EQ(stories[1].header.slug, "CN-Newest");
    EXPECT_EQ(stories[1].header.category, 'p');
    // Entities in the escaped body are stored as they stand, not decoded.
    EXPECT_EQ(stories[1].text, "Newest\n\nSenate &lt;b&gt;votes&lt;/b&gt;.\n\n");

    // "halvfeed//" of the default GUID file name is the settings folder.
    const std::string guids = testsupport::ReadFileBytes(station.base / "HALVFEED/Driver_125_GUIDs.txt");
    // 13 is the length of "<item></item>", so the number is the length of the item's content; "_"
    // joins GUID, date and that number.
    auto key = [](const Article& a) { return a.guid + "_2026-03-03T10:15:00Z_" + std::to_string(a.Item().size() - 13); };
    // One key per handled item, oldest first, the skipped Spanish item included, each ended by
    // "\r\r\n".
    EXPECT_EQ(guids, key(kArticles[2]) + "\r\r\n" + key(kArticles[1]) + "\r\r\n" + key(kArticles[0]) + "\r\r\n");
    const std::string settings = station.SettingsFile();
    // The base path loses its final character before "\halvfeed//" is added.
    EXPECT_NE(settings.find("Guid Filename=" + station.base.Path().substr(0, station.base.Path().size() - 1) +
                            "\\halvfeed//Driver_125_GUIDs.txt\r\n"),
              std::string::npos);
    // The skipped category is written back to the settings file.
    EXPECT_NE(settings.find("Ignored Categories=Spanish\r\n"), std::string::npos);
}

TEST_F(XmlFeedsTest, ExportReaderWritesEachNewItemAsAnXmlFileAndStoresAStoryWithoutText) {
    MakeFolders(station, {"C", "C/Feeds", "C/Feeds/126", "C/Export"});
    // Taken before the start, since each export file name carries the day of the pass that wrote
    // it.
    const std::string firstDay = Today();
    Start("Service1=126,C:\\Feeds\\126\r\n", "[Service1]\r\nFile Output Path=C:\\Export\r\n");

    DropAndWaitTaken(station, "C/Feeds/126", "1.xml", ArticleFeed());
    ASSERT_TRUE(WaitLogged("Received Oldest")) << headless->Out();
    DropAndWaitTaken(station, "C/Feeds/126", "2.xml", ArticleFeed());
    DropAndWaitTaken(station, "C/Feeds/126", "3.xml", ArticleFeed());
    ASSERT_TRUE(WaitLogged("Received Newest")) << headless->Out();
    Stop();

    const std::vector<StoredStory> stories = StoredStories(station);
    ASSERT_EQ(stories.size(), 2u);
    EXPECT_EQ(stories[0].header.slug, "Oldest");
    EXPECT_EQ(stories[0].header.category, 's');
    // The export reader's stories carry no text once trailing zeros are trimmed.
    EXPECT_EQ(stories[0].text, "");
    EXPECT_EQ(stories[1].header.slug, "Newest");
    EXPECT_EQ(stories[1].header.category, 'p');

    const std::string lastDay = Today();
    // The GUID's colon and the date's colons become underscores: "urn:1" gives "urn_1".
    auto name = [&](const std::string& day, const Article& a) {
        return day + a.guid.substr(0, 3) + "_" + a.guid.substr(4) + "_2026-03-03T10_15_00Z_" +
               std::to_string(a.Item().size() - 13) + ".xml";
    };
    std::vector<std::string> exports = platform::ListDirectory(station.base / "C/Export");
    // The name carries the day of the pass, which may have changed at midnight.
    for (std::string& file : exports)
        if (file.starts_with(lastDay) && firstDay != lastDay)
            file.replace(0, lastDay.size(), firstDay);
    // The Spanish item, urn:2, gets no export file.
    EXPECT_EQ(exports, (std::vector<std::string>{name(firstDay, kArticles[2]), name(firstDay, kArticles[0])}));
    const std::string oldest = platform::ListDirectory(station.base / "C/Export")[0];
    // The body is copied verbatim, its CDATA included, between fixed article tags.
    EXPECT_EQ(testsupport::ReadFileBytes(station.base / ("C/Export/" + oldest)),
              "<?xml version='1.0' encoding='UTF-8'?>\r\n<article>\r\n<id>urn:1</id><lastModifiedDate>"
              "2026-03-03T10:15:00Z</lastModifiedDate><slug>Oldest</slug><category>Sports</category><body>" +
                  kArticles[2].body + "</body>\r\n</article>");
}

// A second of tone made by sox; its duration as soxi reports it.
std::string MakeWave(const std::string& path) {
    // One second of 440 Hz sine, 8000 Hz, one channel, 16 bits; "-t wav" makes a wave file
    // whatever the path's extension, the .mp3 files included.
    std::string output;
    EXPECT_TRUE(testsupport::RunCommand("sox -n -r 8000 -c 1 -b 16 -t wav " + path + " synth 1 sine 440", output))
        << output;
    return output;
}
std::string Duration(const std::string& path) {
    std::string output;
    // soxi -D prints the duration in seconds; comparing the printed text checks that a moved file
    // still holds the same audio.
    testsupport::RunCommand("soxi -D " + path, output);
    return output;
}

struct TagFields {
    std::string description, artist, outCue, tag1;
};
// Reads back the four fields the audio items set.
TagFields ReadTag(const std::string& path) {
    CAudioFileHeader header;
    header.ReadHeader(path, false);
    return {header.m_strDescription, header.m_strArtist, header.m_strOutCue, header.m_strTag1};
}

// The first media entry names a text file; the audio is the second entry.
std::string ApXmlItem(const std::string& slug, const std::string& headline, const std::string& audio) {
    return "<?xml version=\"1.0\"?><entry xmlns:apcm=\"http://ap.org/schemas/03/2005/apcm\"><apcm:ContentMetadata>"
           "<apcm:HeadLine>" + headline + "</apcm:HeadLine><apcm:SlugLine>" + slug + "</apcm:SlugLine>"
           "<apcm:ByLine Title=\"Speaker\">Dana Reyes</apcm:ByLine>"
           "<apcm:SubjectClassification System=\"Editorial\" Authority=\"AP Category Code\" Id=\"n\" Value=\"n\"/>"
           "</apcm:ContentMetadata><content><media OriginalFileName=\"cue.txt\"/><media OriginalFileName=\"" + audio +
           "\"/></content></entry>";
}

TEST_F(XmlFeedsTest, ApXmlItemsMoveTheirWaveIntoTheAudioFolderAndTagIt) {
    MakeFolders(station, {"C", "C/Audio", "C/Audio/In", "C/Audio/Out"});
    const std::string in = station.base / "C/Audio/In/";
    const std::string out = station.base / "C/Audio/Out/";
    MakeWave(station.base / "clip.wav");
    const std::string duration = Duration(station.base / "clip.wav");
    ASSERT_TRUE(platform::RenameNoReplace(station.base / "clip.wav", in + "clip.wav"));
    // The second item's audio is in the audio folder already: its copy fails.
    MakeWave(in + "again.wav");
    // A file already at the destination makes this item's copy fail.
    testsupport::WriteFileBytes(out + "again.wav", "an earlier file");
    Start("Service1=124,C:\\Audio\\In\r\n", "[Service1]\r\nAudio Path=C:\\Audio\\Out\r\n");

    Drop(station, "C/Audio/In", "clip.xml", ApXmlItem("Budget-Vote", "Budget passes", "clip.wav"));
    ASSERT_TRUE(WaitLogged("Received Budget-Vote")) << headless->Out();
    Drop(station, "C/Audio/In", "again.xml", ApXmlItem("Again", "Once more", "again.wav"));
    ASSERT_TRUE(WaitLogged("Received Again")) << headless->Out();
    Stop();

    const std::vector<StoredStory> stories = StoredStories(station);
    ASSERT_EQ(stories.size(), 2u);
    // Headline, byline, then the audio's destination path in brackets.
    EXPECT_EQ(stories[0].text, "Budget passes\nDana Reyes\n[C:\\Audio\\Out\\clip.wav]\n");
    EXPECT_EQ(stories[0].header.priority, 'c');
    EXPECT_EQ(stories[0].header.category, 'n');
    EXPECT_EQ(stories[0].header.wireType, 124);
    EXPECT_FALSE(platform::PathExists(in + "clip.wav"));
    // The audio is moved out of the input folder with its length intact.
    EXPECT_EQ(Duration(out + "clip.wav"), duration);
    const TagFields tag = ReadTag(out + "clip.wav");
    EXPECT_EQ(tag.description, "Budget passes");
    EXPECT_EQ(tag.artist, "Dana Reyes");

    EXPECT_EQ(stories[1].text, "Once more\nDana Reyes\n[C:\\Audio\\Out\\again.wav]\n");
    // When the copy fails the story is still stored with the destination path, while the wave
    // stays in the input folder untagged and the earlier file is left as it was.
    EXPECT_EQ(Duration(in + "again.wav"), duration);
    EXPECT_EQ(ReadTag(in + "again.wav").description, "");
    EXPECT_EQ(testsupport::ReadFileBytes(out + "again.wav"), "an earlier file");
}

// The FILENAME names a .wav under news\; the stored path keeps only the base name with .mp3:
// "news\0412.wav" becomes "[C:\Audio\Out\0412.mp3]".
std::string Mp3Item(const std::string& slug, const std::string& file) {
    return "<Story><Item><SLUG>" + slug + "</SLUG><FILENAME>news\\" + file + "</FILENAME><VOICE>Dana Reyes</VOICE>"
           "<OUTCUE>reporting</OUTCUE><LEAD>The council met.</LEAD></Item></Story>";
}

TEST_F(XmlFeedsTest, Mp3ItemsMoveTheirAudioAndTagItInItsSideFile) {
    MakeFolders(station, {"C", "C/Audio", "C/Audio/In", "C/Audio/In2", "C/Audio/Out"});
    const std::string in = station.base / "C/Audio/In/";
    const std::string in2 = station.base / "C/Audio/In2/";
    const std::string out = station.base / "C/Audio/Out/";
    // The second service's audio folder does not exist: its copy fails.
    MakeWave(in + "0412.mp3");
    MakeWave(in2 + "0413.mp3");
    // Kept to check that the move copies the audio byte for byte.
    const std::string audio = testsupport::ReadFileBytes(in + "0412.mp3");
    Start("Service1=127,C:\\Audio\\In\r\nService2=127,C:\\Audio\\In2\r\n",
          "[Service1]\r\nAudio Path=C:\\Audio\\Out\r\n[Service2]\r\nAudio Path=C:\\Audio\\Missing\r\n");

    Drop(station, "C/Audio/In", "0412.xml", Mp3Item("Council", "0412.wav"));
    Drop(station, "C/Audio/In2", "0413.xml", Mp3Item("Lost", "0413.wav"));
    ASSERT_TRUE(WaitLogged("Received Council")) << headless->Out();
    ASSERT_TRUE(WaitLogged("Received Lost")) << headless->Out();
    Stop();

    std::vector<StoredStory> stories = StoredStories(station);
    ASSERT_EQ(stories.size(), 2u);
    // The two services' stories may be stored in either order, so the council story is put first.
    if (stories[0].header.slug != "Council")
        std::swap(stories[0], stories[1]);
    EXPECT_EQ(stories[0].text, "[C:\\Audio\\Out\\0412.mp3]\n\nDana Reyes\n\nThe council met.\n\nreporting\n\n");
    EXPECT_EQ(stories[0].header.wireType, 127);
    EXPECT_FALSE(platform::PathExists(in + "0412.mp3"));
    EXPECT_EQ(testsupport::ReadFileBytes(out + "0412.mp3"), audio);
    // The tag lives in a .mtx side file beside the audio; ReadTag on the audio path must find all
    // four fields.
    ASSERT_TRUE(platform::PathExists(out + "0412.mtx"));
    const TagFields tag = ReadTag(out + "0412.mp3");
    EXPECT_EQ(tag.description, "Council");
    EXPECT_EQ(tag.artist, "Dana Reyes");
    EXPECT_EQ(tag.outCue, "reporting");
    EXPECT_EQ(tag.tag1, "The council met.");

    // With the destination folder missing, the story still names it, the audio stays where it was,
    // the folder is not created and no side file is written.
    EXPECT_EQ(stories[1].text, "[C:\\Audio\\Missing\\0413.mp3]\n\nDana Reyes\n\nThe council met.\n\nreporting\n\n");
    EXPECT_TRUE(platform::PathExists(in2 + "0413.mp3"));
    EXPECT_FALSE(platform::PathExists(station.base / "C/Audio/Missing"));
    EXPECT_FALSE(platform::PathExists(in2 + "0413.mtx"));
}

} // namespace
