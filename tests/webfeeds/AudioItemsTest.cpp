// The AP XML audio items of wire types 127 and 124: the audio file moves from the input folder to
// the audio folder and is tagged, on real files; a copy that fails leaves the source alone.
#include "webfeeds/AudioItems.h"
#include "audiotags/AudioFileHeader.h"
#include "audiotags/WaveBytes.h"
#include "parsers/APService.h"
#include "app/FeedReaders.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/FtpPool.h"
#include "support/ParseOnceReady.h"
#include "support/ServerProcess.h"
#include "support/ServiceContext.h"
#include "support/SkipClock.h"
#include "support/StatusLines.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"
#include "webfeeds/APXmlService.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// The fixed wave that the tests move. Each call builds the same bytes, so a tagged copy can be
// told apart from it by plain comparison. The tests expect its header to give a length of 100 ms.
std::string Wave() {
    using namespace wavebytes;
    return Riff(Fmt(1, 8000, 16, 2) + Chunk("data", Audio(1600)));
}

// Builds an XML entry whose headline, slug, byline and Editorial subject classification feed the
// story and header, and whose link names the audio by OriginalFileName. The name goes in
// unescaped, so callers pass plain file names. The story read from it is the headline, the byline
// and the bracketed audio path, each on its own line, then a terminating zero.
std::string ApDocument(const std::string& audio) {
    return "<entry><apcm:ContentMetadata><apcm:HeadLine>Budget passes</apcm:HeadLine>"
           "<apcm:SlugLine>BC-Budget-Vote-Council-Sound</apcm:SlugLine>"
           "<apcm:ByLine Title=\"Speaker\">Dana Reyes</apcm:ByLine>"
           "<apcm:SubjectClassification System=\"Editorial\" Authority=\"AP Category Code\" Value=\"s\" Id=\"s\"/>"
           "</apcm:ContentMetadata><link OriginalFileName=\"" + audio + "\"/></entry>";
}

// Each test gets a fresh temp folder with drive letters D and W mapped onto its D and W
// subfolders. The code under test works with Windows-style paths while the test checks the real
// files behind them.
class AudioItemsTest : public ::testing::Test {
protected:
    // Parents come before their children in the list, so each folder's parent exists when the
    // folder is made.
    AudioItemsTest() {
        for (const char* folder : {"D", "D/In", "W", "W/Wire", "W/Wire/Audio"})
            platform::MakeDirectory(dir / folder);
    }

    std::string In(const std::string& name) const { return dir / ("D/In/" + name); }
    std::string Audio(const std::string& name) const { return dir / ("W/Wire/Audio/" + name); }

    // The tag fields as a reader finds them.
    struct TagFields {
        std::string description, artist, outCue, tag1;
        std::int64_t lengthMs = 0;
    };
    // Reads the header of the file at path, which may also be given in drive-letter form, and
    // copies out the fields the tests compare. lengthMs stays 0 unless the header sets it.
    static TagFields Tag(const std::string& path) {
        CAudioFileHeader header;
        header.ReadHeader(path, false);
        return {header.m_strDescription, header.m_strArtist, header.m_strOutCue, header.m_strTag1, header.m_nLengthMs};
    }

    // An item whose audio the audio folder has already: both files stay as they are, and the story
    // names the one there.
    void ExpectEarlierAudioKept(const AudioItemFolders& from, const std::string& source) {
        testsupport::WriteFileBytes(source, Wave());
        testsupport::WriteFileBytes(Audio("b.wav"), "an earlier file");
        const FeedStory story = ReadApXmlAudioItem(ApDocument("b.wav"), from);
        // The zero is appended as a char because a string literal would end at it.
        EXPECT_EQ(story.text, std::string("Budget passes\nDana Reyes\n[W:\\Wire\\Audio\\b.wav]\n") + '\0');
        // Both contents unchanged show that the source was not deleted and that the earlier file
        // was neither overwritten nor tagged.
        EXPECT_EQ(testsupport::ReadFileBytes(source), Wave());
        EXPECT_EQ(testsupport::ReadFileBytes(Audio("b.wav")), "an earlier file");
    }

    // Declared before the drive folders, dir is built first and destroyed last, so both mappings
    // point into a live folder for their whole life.
    testsupport::TempDir dir;
    testsupport::ScopedDriveFolder driveD{'D', dir / "D"};
    testsupport::ScopedDriveFolder driveW{'W', dir / "W"};
    // Both folder paths end in a backslash, and the expected stories show the bare file name
    // appended straight after it.
    const AudioItemFolders folders{"D:\\In\\", "W:\\Wire\\Audio\\"};
};

using testsupport::ParseOnceReady;

const std::string kItem127 = "<Story><Item><SLUG>Council votes on the budget</SLUG><FILENAME>news\\0412.wav</FILENAME>"
                             "<VOICE>Dana Reyes</VOICE><OUTCUE>reporting</OUTCUE><LEAD>The council met.</LEAD></Item>"
                             "</Story>";

// The story lists the bracketed audio path, then the voice, the lead and the outcue, each followed
// by a blank line. The slug is cut to 24 characters: "Council votes on the budget" keeps "Council
// votes on the bud".
TEST_F(AudioItemsTest, Mp3ItemMovesItsAudioTagsItAndNamesIt) {
    testsupport::WriteFileBytes(In("0412.mp3"), "ID3 audio bytes");
    const std::optional<FeedStory> story = ReadAudioItem(kItem127, folders);
    ASSERT_TRUE(story);
    EXPECT_TRUE(story->keep);
    EXPECT_EQ(story->text, "[W:\\Wire\\Audio\\0412.mp3]\n\nDana Reyes\n\nThe council met.\n\nreporting\n\n");
    EXPECT_EQ(story->slug, "Council votes on the bud");
    // An item of this kind gets 'z' for both priority and category.
    EXPECT_EQ(story->priority, 'z');
    EXPECT_EQ(story->category, 'z');

    EXPECT_FALSE(platform::PathExists(In("0412.mp3")));
    EXPECT_EQ(testsupport::ReadFileBytes(Audio("0412.mp3")), "ID3 audio bytes");
    // Besides the moved mp3, a .mtx file with the same base name appears in the audio folder. The
    // tag fields then read back through the mp3's own path.
    ASSERT_TRUE(platform::PathExists(Audio("0412.mtx")));
    const TagFields tag = Tag("W:\\Wire\\Audio\\0412.mp3");
    EXPECT_EQ(tag.description, "Council votes on the budget");
    EXPECT_EQ(tag.artist, "Dana Reyes");
    EXPECT_EQ(tag.outCue, "reporting");
    EXPECT_EQ(tag.tag1, "The council met.");
}

// A FILENAME ending in .mp2 still finds 07.mp3, and the new bytes overwrite the old copy. With no
// voice, lead or outcue, the text is the path followed by eight newlines: two after the path and
// two for each empty field.
TEST_F(AudioItemsTest, Mp3ItemReplacesAnEarlierCopyAndLeavesMissingFieldsEmpty) {
    testsupport::WriteFileBytes(In("07.mp3"), "new");
    testsupport::WriteFileBytes(Audio("07.mp3"), "old");
    const std::optional<FeedStory> story = ReadAudioItem("<Item><FILENAME>07.mp2</FILENAME></Item>", folders);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->text, "[W:\\Wire\\Audio\\07.mp3]\n\n\n\n\n\n\n\n");
    EXPECT_EQ(story->slug, "");
    EXPECT_EQ(testsupport::ReadFileBytes(Audio("07.mp3")), "new");
    EXPECT_FALSE(platform::PathExists(In("07.mp3")));
    EXPECT_EQ(Tag(Audio("07.mp3")).description, "");

    // A document without an Item element gives no story at all.
    EXPECT_FALSE(ReadAudioItem("<Story><SLUG>No item</SLUG></Story>", folders));
}

TEST_F(AudioItemsTest, FailedCopyKeepsTheSourceAndWritesNoTag) {
    // No audio folder, and then a copy whose rename into place fails.
    const AudioItemFolders missing{"D:\\In\\", "W:\\Nowhere\\"};
    testsupport::WriteFileBytes(In("0412.mp3"), "audio");
    ASSERT_TRUE(ReadAudioItem(kItem127, missing));
    // The item still yields its story, but the source stays where it was and the missing audio
    // folder is not created.
    EXPECT_EQ(testsupport::ReadFileBytes(In("0412.mp3")), "audio");
    EXPECT_FALSE(platform::PathExists(dir / "W/Nowhere"));

    {
        // Only renames fail, with EIO, and only while the fault is in scope. Leaving the block
        // restores normal file operations before the checks after it.
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::Rename ? EIO : 0;
        });
        const std::optional<FeedStory> story = ReadAudioItem(kItem127, folders);
        ASSERT_TRUE(story);
        // The first 26 characters are the bracketed path and its blank line. The story names the
        // destination even though the audio never arrived there.
        EXPECT_EQ(story->text.substr(0, 26), "[W:\\Wire\\Audio\\0412.mp3]\n\n");
    }
    EXPECT_EQ(testsupport::ReadFileBytes(In("0412.mp3")), "audio");
    // The audio folder ends empty, so nothing the failed move wrote stays behind under any name.
    EXPECT_TRUE(platform::ListDirectory(dir / "W/Wire/Audio").empty());
}

// A stop cut an earlier run's move short, after its copy: the item read again finds its audio in
// place, finishes the move without a word, and the story names the audio.
TEST_F(AudioItemsTest, AnItemWhoseAudioAnEarlierRunCopiedIsFinished) {
    // Runs one full move to capture what a tagged copy looks like. The ASSERT_NE after it proves
    // that tagging changes the bytes, so the cases can tell a tagged copy from an untagged one.
    const std::string tagged = [&] {
        // The audio as a finished move leaves it: copied and tagged with the item's texts.
        testsupport::WriteFileBytes(In("b.wav"), Wave());
        ReadApXmlAudioItem(ApDocument("b.wav"), folders);
        return testsupport::ReadFileBytes(Audio("b.wav"));
    }();
    ASSERT_NE(tagged, Wave());
    // Each case rebuilds one state a stop could leave: sourceLeft says whether the input file
    // still exists, and copy is what the audio folder holds.
    const struct {
        const char* what;
        bool sourceLeft;
        std::string copy;  // in the audio folder before the item is read again
    } cases[] = {
        {"moved and tagged, the source deleted", false, tagged},
        {"tagged, the stop before the source's delete", true, tagged},
        {"copied, the stop before the tag", true, Wave()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lambda's move already deleted the source, and each case ends with the source gone
        // again. So only the cases that need a source write one.
        if (c.sourceLeft)
            testsupport::WriteFileBytes(In("b.wav"), Wave());
        testsupport::WriteFileBytes(Audio("b.wav"), c.copy);
        std::vector<std::string> lines;
        CAudioCopyFailures failures([&](const std::string& line) { lines.push_back(line); });
        const FeedStory story = ReadApXmlAudioItem(ApDocument("b.wav"), folders, &failures);
        EXPECT_EQ(story.text, std::string("Budget passes\nDana Reyes\n[W:\\Wire\\Audio\\b.wav]\n") + '\0');
        // gtest builds the streamed message only when the check fails, so front() is called only
        // when lines is not empty.
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_FALSE(platform::PathExists(In("b.wav")));
        // Every case ends with the same tagged bytes. A tagged copy is left as it is, and the
        // untagged copy of the last case gets its tag.
        EXPECT_EQ(testsupport::ReadFileBytes(Audio("b.wav")), tagged);
    }

    // The mp3 of a type-127 item, moved with its side file before the stop.
    testsupport::WriteFileBytes(In("0412.mp3"), "ID3 audio bytes");
    // Moves the mp3 and writes its side file, so the second read meets only the finished state.
    ASSERT_TRUE(ReadAudioItem(kItem127, folders));
    ASSERT_FALSE(platform::PathExists(In("0412.mp3")));
    std::vector<std::string> lines;
    CAudioCopyFailures failures([&](const std::string& line) { lines.push_back(line); });
    // Read again with its audio already in place, the item reports nothing and leaves the copy's
    // bytes as they were.
    const std::optional<FeedStory> again = ReadAudioItem(kItem127, folders, &failures);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text.substr(0, 26), "[W:\\Wire\\Audio\\0412.mp3]\n\n");
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(testsupport::ReadFileBytes(Audio("0412.mp3")), "ID3 audio bytes");

    // Another item under the same name whose audio is missing is no earlier copy of it.
    ReadAudioItem("<Item><SLUG>Another story</SLUG><FILENAME>0412.wav</FILENAME></Item>", folders, &failures);
    // Its FILENAME leads to 0412.mp3, which exists. But that copy carries the first item's texts,
    // while this item has another slug and no other fields. So the read counts as a failed copy
    // and adds exactly one line.
    EXPECT_EQ(lines.size(), 1u);
}

// The name is chosen by extension first: any .wav, then .mp3, then .mp2, otherwise the last name
// found. Names with a parent step, a drive or a root are passed over, so "ok.mp2" wins over three
// unusable .wav names, and "../up.wav" alone gives an empty name. A value that never closes is
// ignored, and an empty value gives an empty name.
TEST(ApXmlAudioFileNameTest, WavThenMp3ThenMp2ThenTheLastBareName) {
    // Wraps each name in its own media element with an OriginalFileName attribute, inside one doc
    // element.
    auto attributes = [](std::initializer_list<const char*> names) {
        std::string text = "<doc>";
        for (const char* name : names)
            text += std::string("<media OriginalFileName=\"") + name + "\"/>";
        return text + "</doc>";
    };
    const struct {
        std::string text;
        std::string name;
    } cases[] = {
        {attributes({"a.mp3", "b.wav"}), "b.wav"},
        {attributes({"a.mp2", "b.mp3", "c.txt"}), "b.mp3"},
        {attributes({"a.MP3"}), "a.MP3"},
        {attributes({"a.mp3", "notes.txt"}), "a.mp3"},
        {attributes({"x.txt", "y.jpg"}), "y.jpg"},
        {attributes({"..\\secret.wav", "C:b.wav", "/etc/c.wav", "ok.mp2"}), "ok.mp2"},
        {attributes({"../up.wav"}), ""},
        {attributes({}), ""},
        {"<a OriginalFileName=\"x.wav\"/><b OriginalFileName=\"open.wav", "x.wav"},
        {"<b OriginalFileName=\"open.wav", ""},
        {"<a OriginalFileName=\"\"/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ApXmlAudioFileName(c.text), c.name);
    }
}

TEST_F(AudioItemsTest, ApXmlItemMovesItsWaveAndTagsIt) {
    testsupport::WriteFileBytes(In("b.wav"), Wave());
    const FeedStory story = ReadApXmlAudioItem(ApDocument("b.wav"), folders);
    EXPECT_TRUE(story.keep);
    EXPECT_EQ(story.text, std::string("Budget passes\nDana Reyes\n[W:\\Wire\\Audio\\b.wav]\n") + '\0');
    // The slug is cut to 24 characters, and the Editorial classification gives category 's'.
    EXPECT_EQ(story.slug, "BC-Budget-Vote-Council-S");
    EXPECT_EQ(story.priority, 'c');
    EXPECT_EQ(story.category, 's');

    EXPECT_FALSE(platform::PathExists(In("b.wav")));
    const TagFields tag = Tag(Audio("b.wav"));
    EXPECT_EQ(tag.description, "Budget passes");
    EXPECT_EQ(tag.artist, "Dana Reyes");
    EXPECT_EQ(tag.lengthMs, 100);
}

TEST_F(AudioItemsTest, ApXmlItemWhoseAudioIsAlreadyThereKeepsBothFilesUntouched) {
    ExpectEarlierAudioKept(folders, In("b.wav"));
}

// Each fragment holds only part of a field: a closing tag without its opening, a classification
// without Authority, one cut off inside its Id, or an opening slug tag never closed. None sets a
// field, so the slug stays empty, the category stays 'z', and the story has empty headline and
// byline lines and an audio path with no file name.
TEST_F(AudioItemsTest, ApXmlHeaderFieldsNeedTheirOpeningTexts) {
    const struct {
        const char* what;
        std::string text;
        std::string slug;
        char category;
        std::string story;
    } cases[] = {
        {"closing slug tag only", "x</apcm:SlugLine>", "", 'z', std::string("\n\n[W:\\Wire\\Audio\\]\n") + '\0'},
        {"no authority", "<apcm:SubjectClassification System=\"Editorial\" Id=\"s\"/>", "", 'z',
         std::string("\n\n[W:\\Wire\\Audio\\]\n") + '\0'},
        {"id at the end", "<apcm:SubjectClassification System= Authority=\"AP Category Code\" Id=\"", "", 'z',
         std::string("\n\n[W:\\Wire\\Audio\\]\n") + '\0'},
        {"open slug", "<apcm:SlugLine>Open", "", 'z', std::string("\n\n[W:\\Wire\\Audio\\]\n") + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FeedStory story = ReadApXmlAudioItem(c.text, folders);
        EXPECT_EQ(story.slug, c.slug);
        EXPECT_EQ(story.category, c.category);
        EXPECT_EQ(story.text, c.story);
    }
}

TEST_F(AudioItemsTest, ServicesStoreTheItemStory) {
    testsupport::ServiceContext station;
    // Feeds a document one character at a time between ResetStory and MarkStoryComplete, the way a
    // service receives a story, before ParseOnceReady parses it.
    auto load = [](CComWireService& service, const std::string& document) {
        service.ResetStory();
        for (char ch : document)
            service.AddChar(ch);
        service.MarkStoryComplete();
    };

    CAPXmlService apXml(station, 124);
    apXml.m_strInput = "D:\\In\\";
    apXml.m_strAudioPath = "W:\\Wire\\Audio\\";
    testsupport::WriteFileBytes(In("c.wav"), Wave());
    load(apXml, ApDocument("c.wav"));
    EXPECT_EQ(ParseOnceReady(apXml), 1);
    const std::string text = "Budget passes\nDana Reyes\n[W:\\Wire\\Audio\\c.wav]\n";
    // The terminating zero is part of the stored story.
    EXPECT_EQ(std::string(apXml.m_szStory.get(), static_cast<std::size_t>(apXml.m_nStoryLength)), text + '\0');
    EXPECT_STREQ(apXml.m_Header.szSlug, "BC-Budget-Vote-Council-S");
    EXPECT_EQ(apXml.m_Header.cCategory, 's');
    EXPECT_EQ(apXml.m_Header.cPriority, 'c');
    EXPECT_TRUE(platform::PathExists(Audio("c.wav")));

    // The type-127 service stores its story without a terminating zero, unlike the XML service
    // above, and cuts its slug to 24 characters in the same way.
    CAPService items(station, 127, CreateFeedReader(127, station));
    items.m_strInput = "D:\\In\\";
    items.m_strAudioPath = "W:\\Wire\\Audio\\";
    testsupport::WriteFileBytes(In("0412.mp3"), "audio");
    load(items, kItem127);
    EXPECT_EQ(ParseOnceReady(items), 1);
    EXPECT_EQ(std::string(items.m_szStory.get(), static_cast<std::size_t>(items.m_nStoryLength)),
              "[W:\\Wire\\Audio\\0412.mp3]\n\nDana Reyes\n\nThe council met.\n\nreporting\n\n");
    EXPECT_STREQ(items.m_Header.szSlug, "Council votes on the bud");

    // Without an Item element the story stays as it came, header and all.
    load(items, "<Other>text</Other>");
    // Called directly, ParseStory still returns 1, keeps the body as received, and the slug falls
    // back to "Unknown".
    EXPECT_EQ(items.ParseStory(), 1);
    EXPECT_EQ(std::string(items.m_szStory.get(), static_cast<std::size_t>(items.m_nStoryLength)), "<Other>text</Other>");
    EXPECT_STREQ(items.m_Header.szSlug, "Unknown");
}

// A name that falls back on the last OriginalFileName takes no file the folder reads as a story:
// that story would leave the folder unread. Audio by another extension still moves.
TEST_F(AudioItemsTest, ApXmlItemLeavesTheFilesItsFolderReadsAsStories) {
    // A file the input folder would read as a story is never taken as audio. That covers the
    // item's own file, another .xml named in other case, or a .jpg while the folder reads every
    // extension. With m_bFilterLimitExtensions set, the .jpg moves while the .txt stays. An .MP3
    // moves either way, and every story names the audio path.
    const struct {
        const char* what;
        std::string named;
        std::string file;  // in the input folder
        bool filterLimitExtensions;
        bool moves;
    } cases[] = {
        {"the item itself", "item.xml", "item.xml", false, false},
        {"another item, named in other case", "NEXT.XML", "next.xml", false, false},
        {"any file the folder reads", "photo.jpg", "photo.jpg", false, false},
        {"a story while the folder reads only .txt and .anpa", "notes.txt", "notes.txt", true, false},
        {"a file the folder leaves", "photo.jpg", "photo.jpg", true, true},
        {"audio in upper case", "a.MP3", "a.MP3", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh station for each case keeps one case's filter setting from reaching the next.
        testsupport::ServiceContext station;
        station.settings.m_bFilterLimitExtensions = c.filterLimitExtensions ? 1 : 0;
        CAPXmlService apXml(station, 124);
        apXml.m_strInput = "D:\\In\\";
        apXml.m_strAudioPath = "W:\\Wire\\Audio\\";
        // The input file holds the same document it names, so in the first case the item names
        // itself.
        testsupport::WriteFileBytes(In(c.file), ApDocument(c.named));
        apXml.ResetStory();
        for (char ch : ApDocument(c.named))
            apXml.AddChar(ch);
        apXml.MarkStoryComplete();
        EXPECT_EQ(ParseOnceReady(apXml), 1);
        EXPECT_EQ(std::string(apXml.m_szStory.get(), static_cast<std::size_t>(apXml.m_nStoryLength)),
                  "Budget passes\nDana Reyes\n[W:\\Wire\\Audio\\" + c.named + "]\n" + '\0');
        EXPECT_EQ(platform::PathExists(In(c.file)), !c.moves);
        EXPECT_EQ(platform::PathExists(Audio(c.named)), c.moves);
        // Both files are removed so the next case starts with empty folders.
        platform::RemoveFile(In(c.file));
        platform::RemoveFile(Audio(c.named));
    }
}

// A copy into the audio folder that fails says so once while the service's copies keep failing,
// and again once one has worked in between; a document naming no audio changes nothing.
TEST_F(AudioItemsTest, AudioThatDoesNotReachTheAudioFolderIsReportedOncePerSpell) {
    testsupport::ServiceContext station;
    CAPXmlService apXml(station, 124);
    apXml.m_strInput = "D:\\In\\";
    apXml.m_strAudioPath = "W:\\Wire\\Audio\\";
    CAPService items(station, 127, CreateFeedReader(127, station));
    items.m_strInput = apXml.m_strInput;
    items.m_strAudioPath = apXml.m_strAudioPath;
    // Feeds the document like load above and also checks that ParseOnceReady returns 1 at every
    // step.
    auto parse = [](CComWireService& service, const std::string& document) {
        service.ResetStory();
        for (char ch : document)
            service.AddChar(ch);
        service.MarkStoryComplete();
        EXPECT_EQ(ParseOnceReady(service), 1);
    };
    // The exact line a failed copy writes, naming both paths. The log is compared whole, so any
    // change to its wording breaks every step.
    auto line = [](const std::string& name) {
        return "ERROR: Unable to copy audio D:\\In\\" + name + " to W:\\Wire\\Audio\\" + name +
               ". Audio items name audio that is missing or older until a copy works again.";
    };

    // The steps run in order on shared services and one shared log. lines holds every status line
    // expected so far, not just the new one.
    struct Step {
        const char* what;
        CComWireService* service;
        std::string document;
        std::string inputFile;  // written to the input folder first, when not empty
        std::string earlierAudio;  // already in the audio folder, when not empty
        std::vector<std::string> lines;  // all lines so far
    } const steps[] = {
        {"an older file of the name", &apXml, ApDocument("b.wav"), "b.wav", "b.wav", {line("b.wav")}},
        {"no such input file", &apXml, ApDocument("c.wav"), "", "", {line("b.wav")}},
        {"no audio named", &apXml, "<entry/>", "", "", {line("b.wav")}},
        {"a copy that works", &apXml, ApDocument("d.wav"), "d.wav", "", {line("b.wav")}},
        {"failing again", &apXml, ApDocument("c.wav"), "", "", {line("b.wav"), line("c.wav")}},
        // Each service keeps its own spell.
        {"item without its audio", &items, kItem127, "", "", {line("b.wav"), line("c.wav"), line("0412.mp3")}},
        {"and again", &items, kItem127, "", "", {line("b.wav"), line("c.wav"), line("0412.mp3")}},
    };
    // An older file of the same name in the audio folder counts as a failed copy and is reported.
    // The missing c.wav and the entry without audio add nothing while that spell holds. d.wav
    // copies and ends it, so c.wav failing again is reported. The items service reports its first
    // failure even though the other service's spell is running, but not its second.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.inputFile.empty())
            testsupport::WriteFileBytes(In(step.inputFile), Wave());
        if (!step.earlierAudio.empty())
            testsupport::WriteFileBytes(Audio(step.earlierAudio), "an earlier file");
        parse(*step.service, step.document);
        // StatusLines pulls the status lines out of the shared station log.
        EXPECT_EQ(testsupport::StatusLines(station.log), step.lines);
    }
    // The older b.wav was never overwritten, and d.wav, the one copy that worked, was tagged.
    EXPECT_EQ(testsupport::ReadFileBytes(Audio("b.wav")), "an earlier file");
    EXPECT_EQ(Tag(Audio("d.wav")).description, "Budget passes");
}

// The input folder on a real FTP server (pyftpdlib on loopback), the audio folder local: the
// audio comes down from the server and leaves it only once the copy is in place.
class AudioItemsFromFtpTest : public AudioItemsTest {
protected:
    // Each test needs the server up and an in folder under the served folder. The FTP client pool
    // is closed at the start and end of each test, so no test begins with pooled connections.
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        platform::MakeDirectory(served / "in");
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    std::string OnServer(const std::string& name) const { return served / ("in/" + name); }
    // Returns only the permission bits, or 0 for a path that cannot be stat'ed, so a missing file
    // fails any mode check.
    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    testsupport::TempDir served;
    // Members are built in declaration order: served exists before the server starts on it, and
    // fromFtp reads the port only after the server is constructed. The input location packs the
    // URL, user, password and a backslash, separated by '|'.
    testsupport::ServerProcess server{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    const AudioItemFolders fromFtp{"ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|s3cret|\\",
                                   "W:\\Wire\\Audio\\"};
};

TEST_F(AudioItemsFromFtpTest, Mp3ItemMovesItsAudioDownAndTagsIt) {
    testsupport::WriteFileBytes(OnServer("0412.mp3"), "ID3 audio bytes");
    // A playout program under another user reads the audio as it reads the side file.
    const mode_t umask = ::umask(027);
    // 0640 is what umask 027 leaves of a 0666 creation mode: the group may read, others get
    // nothing. The old mask is restored before any check, so a failed assertion cannot leave the
    // process running with 027.
    const std::optional<FeedStory> story = ReadAudioItem(kItem127, fromFtp);
    ::umask(umask);
    EXPECT_EQ(ModeOf(Audio("0412.mp3")), 0640u);
    EXPECT_EQ(ModeOf(Audio("0412.mtx")), 0640u);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->text.substr(0, 26), "[W:\\Wire\\Audio\\0412.mp3]\n\n");
    // The source is gone from the server, and the local bytes match what was there.
    EXPECT_FALSE(platform::PathExists(OnServer("0412.mp3")));
    EXPECT_EQ(testsupport::ReadFileBytes(Audio("0412.mp3")), "ID3 audio bytes");
    const TagFields tag = Tag(Audio("0412.mp3"));
    EXPECT_EQ(tag.description, "Council votes on the budget");
    EXPECT_EQ(tag.tag1, "The council met.");
}

TEST_F(AudioItemsFromFtpTest, ApXmlItemMovesItsWaveDownUnlessTheAudioFolderHasItAlready) {
    testsupport::WriteFileBytes(OnServer("b.wav"), Wave());
    // The audio folder holds no b.wav yet, so this read moves the wave down and tags it.
    ReadApXmlAudioItem(ApDocument("b.wav"), fromFtp);
    EXPECT_FALSE(platform::PathExists(OnServer("b.wav")));
    const TagFields tag = Tag(Audio("b.wav"));
    EXPECT_EQ(tag.description, "Budget passes");
    EXPECT_EQ(tag.artist, "Dana Reyes");
    EXPECT_EQ(tag.lengthMs, 100);

    // The helper overwrites that copy with an earlier file and puts a fresh wave on the server,
    // and the second read must leave both alone.
    ExpectEarlierAudioKept(fromFtp, OnServer("b.wav"));
}

// A missing file gives one line. The password must appear nowhere in it, and the input location
// shows **** in its place, followed by the file name and the destination.
TEST_F(AudioItemsFromFtpTest, AudioMissingOnTheServerIsReportedWithoutThePassword) {
    std::vector<std::string> lines;
    CAudioCopyFailures failures([&](const std::string& line) { lines.push_back(line); });
    ReadApXmlAudioItem(ApDocument("gone.wav"), fromFtp, &failures);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("/in|halvor|****|gone.wav to W:\\Wire\\Audio\\gone.wav."), std::string::npos) << lines[0];
    // Nothing is created locally for audio that never came down.
    EXPECT_FALSE(platform::PathExists(Audio("gone.wav")));
}

} // namespace
