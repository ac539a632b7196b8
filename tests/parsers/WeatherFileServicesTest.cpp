// The weather file services: EMWIN product folders, the NOAA feed folder with its filter file,
// and the Dyn copies for the serial text sender.
#include "parsers/Dyn2ZCZCService.h"
#include "parsers/EMWinNoaaService.h"
#include "parsers/EMWinService.h"
#include "parsers/FilterRecords.h"

#include "foundation/Filename.h"

#include "platform/File.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/ServiceContext.h"
#include "support/StationFixture.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Line end used in filter files, stories and the expected Dyn framing, always as the two bytes CR
// LF.
const std::string CRLF = "\r\n";
// Closing sentence of the status line logged when a taken file cannot be removed; the test below
// counts that whole line, so this must match the service's text byte for byte.
const std::string kStuckLine = "This file is stuck and can't be deleted. Please correct this ASAP.";

// A station's base folder in a temporary folder, drive C: there too, and the station the
// services report to.
class WeatherFileTest : public ::testing::Test {
protected:
    // Builds the folders the services use under the temporary folder: the EMWIN data folder that
    // the default spec reaches through drive C:, TXT2COM where Dyn files are written, and DYN2ZCZC
    // for the Dyn filter file. Each parent is listed before its child, so it exists when the child
    // is made.
    WeatherFileTest() {
        for (const char* level : {"Weather", "Weather/EMWin", "Weather/EMWin/data", "TXT2COM", "DYN2ZCZC"})
            platform::MakeDirectory(dir / level);
    }

    // Passes the fixture's station first and the other arguments unchanged, so
    // Make<CEMWinService>(std::string("103,")) constructs CEMWinService(station, "103,"); the
    // returned pointer owns the service.
    template <typename Service>
    std::unique_ptr<Service> Make(auto... args) {
        return std::make_unique<Service>(station, args...);
    }

    // One tick's ReadStory; the story's bytes, or nothing.
    static std::optional<std::string> Read(CWireService& service) {
        const std::uint8_t* raw = nullptr;
        int n = -1;
        // False means nothing was taken this tick. On true, the out-parameters and
        // m_szStory/m_nStoryLength must hold the same bytes, which the check below requires.
        if (!service.ReadStory(&raw, &n))
            return std::nullopt;
        const std::string story(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n)), story);
        return story;
    }

    // Ends in a slash so a file name can be appended directly.
    std::string Data() const { return dir / "Weather/EMWin/data/"; }

    std::vector<std::string> Status() const { return testsupport::StatusLines(station.log); }

    // Declared first so it is built before the drive and base mappings take its path, and
    // destroyed after they are undone.
    testsupport::TempDir dir;
    // Maps drive C: onto the temporary folder, so the default spec C:\Weather\EMWin\data\*.* names
    // the folder made above.
    testsupport::ScopedDriveFolder driveC{'C', dir.Path()};
    testsupport::ScopedBaseFolder base{dir.Path()};
    testsupport::ServiceContext station;
};

// A story loaded as an input read brings it, after a longer earlier one.
void Load(CWireService& service, const std::string& bytes) {
    // Stored first and longer than any story loaded here. ResetStory leaves these bytes in the
    // buffer past the new story's end, so a parse that read beyond m_nStoryLength would find this
    // header.
    const std::string earlier = "WWUS83 KMKC 011200 TORNADO WAR" + std::string(200, 'e');
    service.StoreStoryText(earlier.data(), static_cast<int>(earlier.size()));
    service.ResetStory();
    // AddChar's completion report is ignored; MarkStoryComplete ends the story at its last byte in
    // any case.
    for (char ch : bytes)
        service.AddChar(ch);
    service.MarkStoryComplete();
}

// EMWinFileSpec takes the text after the comma as the whole spec. An empty or missing spec gives
// the default data folder with *.*, and a given spec is kept as written, with its wildcard and
// separator.
TEST_F(WeatherFileTest, SpecsComeFromTheServiceValue) {
    EXPECT_EQ(EMWinFileSpec("103"), "C:\\Weather\\EMWin\\data\\*.*");
    EXPECT_EQ(EMWinFileSpec("103,"), "C:\\Weather\\EMWin\\data\\*.*");
    EXPECT_EQ(EMWinFileSpec("103,D:\\Feed\\*.TXT"), "D:\\Feed\\*.TXT");
    EXPECT_EQ(EMWinFileSpec("103,/srv/emwin/*"), "/srv/emwin/*");

    // The NOAA service treats the text as a folder instead. It appends *.* after a separator that
    // matches the path's own and adds no second backslash after a trailing one. A spec already
    // ending in *.* is kept, so "D:\Feed\*.TXT" becomes "D:\Feed\*.TXT\*.*".
    const std::pair<const char*, const char*> noaa[] = {
        {"123,", "C:\\Weather\\EMWin\\data\\*.*"},
        {"123,D:\\Feed", "D:\\Feed\\*.*"},
        {"123,D:\\Feed\\", "D:\\Feed\\*.*"},
        {"123,D:\\Feed\\*.*", "D:\\Feed\\*.*"},
        {"123,D:\\Feed\\*.TXT", "D:\\Feed\\*.TXT\\*.*"},
        {"123,/srv/noaa", "/srv/noaa/*.*"},
    };
    // Each value gets a fresh service; the streamed value names the failing case.
    for (const auto& [value, spec] : noaa)
        EXPECT_EQ(CEMWinNoaaService(station, value).m_ProductFolder.m_strFileSpec, spec) << value;
}

TEST_F(WeatherFileTest, EMWinTakesOneFileAStoryNamedByItsProductCode) {
    // Each row holds a file and the slug, category and priority its parse must give. A known
    // product code in capitals at the start of the name gives that product's name and priority '1'
    // (WSTXYZ.TXT gets an empty name). Any other name, including lower-case afdtop.txt, is its own
    // slug, cut to 24 characters, with 'z' for both fields.
    struct Case {
        std::string file;
        std::string slug;
        char category;
        char priority;
    };
    // In the order they are taken: by name, ignoring case.
    const Case cases[] = {
        {"ABC123.TXT", "ABC123.TXT", 'z', 'z'},
        {"afdtop.txt", "afdtop.txt", 'z', 'z'},
        {"AFDTOP.TXU", "Area Discuss'n", '\\', '1'},
        {"SP", "SP", 'z', 'z'},
        {"SPSMKCMO.TXT", "Special Wx", '+', '1'},
        {"TORNADO_WARNING_FOR_TOPEKA.TXT", "TORNADO", '{', '1'},
        {"UNKNOWN_PRODUCT_WITH_A_LONG_NAME", "UNKNOWN_PRODUCT_WITH_A_L", 'z', 'z'},
        {"WSTXYZ.TXT", "", '|', '1'},
    };
    for (const Case& c : cases)
        WriteFileBytes(Data() + c.file, "text of " + c.file);
    // A folder whose name sorts among the files; the service must neither take it as a story nor
    // delete it, as the last check shows.
    platform::MakeDirectory(Data() + "SPS.folder");

    auto service = Make<CEMWinService>(std::string("103,"));
    // The wire type is the number before the comma.
    EXPECT_EQ(service->GetWireType(), 103);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // ASSERT stops the loop at the first file not taken in order, since every later check
        // would then misreport.
        ASSERT_EQ(Read(*service), "text of " + c.file);
        EXPECT_EQ(service->m_ProductFolder.m_strFileName, c.file);
        // Each file is deleted as it is taken.
        EXPECT_FALSE(platform::PathExists(Data() + c.file));
        EXPECT_EQ(service->ParseStory(), 1);
        EXPECT_EQ(SlugOf(*service->GetStoryHeader()), c.slug);
        EXPECT_EQ(service->GetStoryHeader()->cCategory, c.category);
        EXPECT_EQ(service->GetStoryHeader()->cPriority, c.priority);
        // A file story has no header to skip, so story and body both start at byte 0.
        EXPECT_EQ(service->m_nStoryStart, 0);
        EXPECT_EQ(service->m_nBodyStart, 0);
        // Empties the story so the next Read holds only the next file.
        service->ResetStory();
    }
    // Once every file is taken, nothing more is read.
    EXPECT_EQ(Read(*service), std::nullopt);
    EXPECT_TRUE(platform::IsDirectory(Data() + "SPS.folder"));
}

TEST_F(WeatherFileTest, EMWinTakesTheFirstStoryBufferOfALargeFileAndZeroBytesAs0x80) {
    WriteFileBytes(Data() + "A.TXT", std::string("a\0b", 3));
    // 2,000,000 bytes is more than one story buffer. The 'L' sits on the last byte that fits, so
    // the story taken must end exactly with it.
    std::string big(2000000, 'x');
    big[CWireService::kMaxStoryLength - 1] = 'L';
    WriteFileBytes(Data() + "B.TXT", big);

    auto service = Make<CEMWinService>(std::string("103,"));
    // The literal is split so the escape \x80 is not followed by the hex digit b, which would join
    // it. The file's zero byte arrives as 0x80, and the buffer keeps a terminator right after the
    // three bytes.
    EXPECT_EQ(Read(*service), "a\x80" "b");
    EXPECT_EQ(service->m_szStory[3], '\0');
    service->ResetStory();
    const std::optional<std::string> story = Read(*service);
    ASSERT_TRUE(story);
    EXPECT_EQ(story->size(), static_cast<std::size_t>(CWireService::kMaxStoryLength));
    EXPECT_EQ(story->back(), 'L');
    // The rest of the large file is not kept for a later story; the file is gone after one read.
    EXPECT_FALSE(platform::PathExists(Data() + "B.TXT"));
}

TEST_F(WeatherFileTest, EMWinLeavesAFileItCannotHaveWholeForTheNextTick) {
    WriteFileBytes(Data() + "A.TXT", "held");
    WriteFileBytes(Data() + "B.TXT", "unreadable");
    // This spec names *.TXT in full, so the text after the comma is the spec itself.
    auto service = Make<CEMWinService>(std::string("103,C:\\Weather\\EMWin\\data\\*.TXT"));
    {
        // Another program still writes A.TXT, and B.TXT cannot be read to its end.
        platform::File holder;
        // This handle stays open for the whole block, standing for a writer that has not finished.
        ASSERT_TRUE(holder.Open(Data() + "A.TXT", platform::File::ReadOnly));
        // The hook returns an errno for each operation it fails and 0 to let the rest through;
        // here only reads of B.TXT fail, with EIO.
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Read && path.ends_with("B.TXT") ? EIO : 0;
        });
        // Neither file is taken or deleted on this tick.
        EXPECT_EQ(Read(*service), std::nullopt);
    }
    // With the handle closed and the fault gone, both files come on later ticks, one per read, in
    // name order.
    EXPECT_EQ(Read(*service), "held");
    EXPECT_EQ(Read(*service), "unreadable");
    EXPECT_EQ(Read(*service), std::nullopt);
}

TEST_F(WeatherFileTest, AFileThatCannotBeDeletedIsReportedOnceAndNotTakenAgain) {
    WriteFileBytes(Data() + "SPSONE.TXT", "first");
    auto service = Make<CEMWinService>(std::string("103,"));
    {
        // Every removal fails with EACCES while this hook is in scope.
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::Remove ? EACCES : 0;
        });
        // The story is still delivered although its file stays.
        EXPECT_EQ(Read(*service), "first");
        EXPECT_EQ(Read(*service), std::nullopt);
        EXPECT_EQ(Read(*service), std::nullopt);
    }
    // The line carries the file's full path under C:, and it must appear exactly once over the
    // three reads.
    const std::string line = "ERROR: Failed to delete C:\\Weather\\EMWin\\data\\SPSONE.TXT. " + kStuckLine;
    const std::vector<std::string> lines = Status();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    // Still stuck while it stays; once it went, a new file of that name is a new story.
    EXPECT_EQ(Read(*service), std::nullopt);
    ASSERT_TRUE(platform::RemoveFile(Data() + "SPSONE.TXT"));
    EXPECT_EQ(Read(*service), std::nullopt);
    WriteFileBytes(Data() + "SPSONE.TXT", "second");
    EXPECT_EQ(Read(*service), "second");
}

TEST_F(WeatherFileTest, EMWinNoaaDeletesOtherFilesUnreadAndTakesTheTxtFiles) {
    // A feed folder outside the default. It is passed below without its trailing slash, and the
    // NOAA spec adds the separator back.
    const std::string feed = dir / "Feed/";
    platform::MakeDirectory(feed);
    WriteFileBytes(feed + "a.doc", "not a product");
    WriteFileBytes(feed + "b.txt", "WWUS83 KMKC 011200");
    WriteFileBytes(feed + "c.TXT", "WWUS83 KMKC 011300");
    platform::MakeDirectory(feed + "d.folder");

    auto service = Make<CEMWinNoaaService>("123," + feed.substr(0, feed.size() - 1));
    EXPECT_EQ(service->GetWireType(), 123);
    // Only .txt files, in either case, are stories. a.doc is deleted during this first read
    // without being returned.
    EXPECT_EQ(Read(*service), "WWUS83 KMKC 011200");
    EXPECT_FALSE(platform::PathExists(feed + "a.doc"));
    EXPECT_EQ(Read(*service), "WWUS83 KMKC 011300");
    EXPECT_EQ(Read(*service), std::nullopt);
    // Folders are left in place.
    EXPECT_TRUE(platform::IsDirectory(feed + "d.folder"));
}

TEST_F(WeatherFileTest, EMWinNoaaKeepsTheProductsOfItsFilterFile) {
    // The settings folder is named in capitals on disk; the service names it in lower case.
    WriteFileBytes(dir / "HALVFEED/$filter.dat", "MKCSPSMKC WWUS83 KMKC" + CRLF + "XXXABCXXX FXUS61 KBOX and more" + CRLF +
                                                     CRLF + "TOPSVRTOP WFUS53 KTOP" + CRLF + "TOPTORTOP WFUS53 KTOP" + CRLF +
                                                     "X" + CRLF + "AB" + CRLF);
    struct Case {
        std::string story;
        bool kept;
        std::string slug;
        char category;
        char priority;
    };
    // A story is kept when the first two words of its first line equal a record's text. For
    // example, "WWUS83 KMKC 011200" meets the text "WWUS83 KMKC" of word MKCSPSMKC, whose product
    // gives "Special Wx" and '+', so the slug is that name plus the two words. A word with no
    // known product gives the word, the text and more, cut to 24 characters. Dropped stories read
    // "Unknown" with 'z'.
    const Case cases[] = {
        {"WWUS83 KMKC 011200" + CRLF + "SPECIAL WEATHER STATEMENT", true, "Special Wx WWUS83 KMKC", '+', '1'},
        {"FXUS61 KBOX 011200" + CRLF, true, "XXXABCXXX FXUS61 KBOX FX", 'z', 'z'},
        // After a blank line, and the later line of a heading replaces the earlier one.
        {"WFUS53 KTOP 011200" + CRLF, true, "TORNADO WFUS53 KTOP", '{', '1'},
        {"NOUS41 KXYZ 011200" + CRLF, false, "Unknown", 'z', 'z'},
        // No second blank in the first 30 characters: no heading, which no line without a
        // heading of its own can stand for.
        {"WWUS83 KMKC", false, "Unknown", 'z', 'z'},
        {"WWUS83KMKC 011200" + CRLF, false, "Unknown", 'z', 'z'},
        {"WWUS83 " + std::string(30, 'x') + " KMKC", false, "Unknown", 'z', 'z'},
    };
    auto service = Make<CEMWinNoaaService>(std::string("123,"));
    EXPECT_EQ(service->m_strFilterFolder, BaseFolderText() + "halvfeed\\");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // The earlier story "WWUS83 KMKC 011200 ..." stays behind each case. The short "WWUS83
        // KMKC" case being dropped shows the heading search stops at the story's end.
        Load(*service, c.story);
        EXPECT_EQ(service->ParseStory() != 0, c.kept);
        EXPECT_EQ(SlugOf(*service->GetStoryHeader()), c.slug);
        EXPECT_EQ(service->GetStoryHeader()->cCategory, c.category);
        EXPECT_EQ(service->GetStoryHeader()->cPriority, c.priority);
        // Nothing before the story is cut.
        EXPECT_EQ(service->m_nStoryStart, 0);
    }
}

TEST_F(WeatherFileTest, EMWinNoaaWithoutFilterFileDropsEveryStory) {
    // Removed so neither the folder nor a filter file exists.
    std::filesystem::remove_all(dir / "HALVFEED");
    auto service = Make<CEMWinNoaaService>(std::string("123,"));
    // The settings folder is made when missing.
    EXPECT_TRUE(platform::IsDirectory(dir / "halvfeed"));
    Load(*service, "WWUS83 KMKC 011200" + CRLF);
    // With no records no heading can match, so even a story kept in the test above is dropped.
    EXPECT_EQ(service->ParseStory(), 0);
}

TEST(FilterRecordsTest, EachLineGivesAWordAndElevenCharactersOfText) {
    testsupport::TempDir dir;
    struct Case {
        std::string line;
        std::string word;
        std::string text;
    };
    // Traced from the table: "ABCDEFGHIJKLM NOPQRSTUVWXYZ" gives the ten characters ABCDEFGHIJ,
    // skips K, and keeps the eleven "LM NOPQRSTU". A tab stays inside the word, a line with no
    // blank such as NOBLANK gives a one-character word, and a NUL byte ends what is read of the
    // line.
    const Case cases[] = {
        {"MKCSPSMKC WWUS83 KMKC and more", "MKCSPSMKC", "WWUS83 KMKC"},
        {"AB\tCD WWUS83 KMKC", "AB\tCD", "WWUS83 KMKC"},
        {"ABCDEFGHIJKLM NOPQRSTUVWXYZ", "ABCDEFGHIJ", "LM NOPQRSTU"},
        {"A B", "A", "B"},
        {"NOBLANK", "N", "BLANK"},
        {" LEADING BLANK", " ", "EADING BLAN"},
        {"X", "X", ""},
        {std::string("AB\0CD EF", 8), "A", ""},
        // Longer than the file's read buffer: still one line, whose tail is no record of its own.
        {std::string(25000, 'L') + " MKCSPSMKC WWUS83 KMKC", "LLLLLLLLLL", "LLLLLLLLLLL"},
    };
    std::string file;
    for (const Case& c : cases)
        file += c.line + "\r\n\r\n \t\n";
    WriteFileBytes(dir / "$filter.dat", file);

    const FilterFile filter = ReadFilterFile(dir.Path());
    EXPECT_TRUE(filter.opened);
    // cut stays false because the file has far fewer lines than the table holds.
    EXPECT_FALSE(filter.cut);
    ASSERT_EQ(filter.records.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(filter.records[i].word, cases[i].word) << cases[i].line.substr(0, 40);
        EXPECT_EQ(filter.records[i].text, cases[i].text) << cases[i].line.substr(0, 40);
    }
    // A folder without the file is reported as not opened rather than as an empty table.
    EXPECT_FALSE(ReadFilterFile(dir / "missing/").opened);
}

TEST_F(WeatherFileTest, AFilterFileIsReadUpToItsTableSizeWithOneLineSayingSo) {
    std::string lines;
    // Two lines more than the table holds, each with its own word W<i>, so the last one kept can
    // be named.
    for (std::size_t i = 0; i < kMaxFilterRecords + 2; ++i)
        lines += "W" + std::to_string(i) + " TEXT" + std::to_string(i) + "\n";
    WriteFileBytes(dir / "DYN2ZCZC/$filter.dat", lines);

    auto service = Make<CDyn2ZCZCService>();
    ASSERT_EQ(service->m_FilterRecords.size(), kMaxFilterRecords);
    // W32767 is the last record kept, so the table holds 32768 records, the number the status line
    // gives; the two extra lines are dropped.
    EXPECT_EQ(service->m_FilterRecords.back().word, "W32767");
    EXPECT_EQ(Status(), std::vector<std::string>{"ERROR: " + (dir / "DYN2ZCZC/$filter.dat") + " has more than 32768 "
                                                 "entries. Only the first 32768 are used."});
}

class Dyn2ZCZCTest : public WeatherFileTest {
protected:
    // The texts of FIRST and SECOND occur in m_story and the text of THIRD does not. The empty
    // line between FIRST and SECOND does not end the table.
    Dyn2ZCZCTest() {
        WriteFileBytes(dir / "DYN2ZCZC/$filter.dat",
                       "FIRST KMKC 011200" + CRLF + CRLF + "SECOND TORNADO WAR" + CRLF + "THIRD NOT IN IT" + CRLF);
    }
    std::string Txt2Com(const std::string& name) const { return dir / ("TXT2COM/" + name); }
    // A Dyn file's expected bytes: the story framed between NNNN lines, with the matching record's
    // word after ZCZC.
    static std::string Framed(const std::string& word, const std::string& story) {
        return CRLF + "NNNN" + CRLF + "ZCZC " + word + CRLF + story + CRLF + CRLF + "NNNN" + CRLF;
    }
    std::vector<std::string> Txt2ComFiles() const { return platform::ListDirectory(dir / "TXT2COM"); }

    // Starts with a line end, so "TORXYZ" + m_story puts the product code on a line of its own.
    const std::string m_story = CRLF + "ZCZC TORXYZ" + CRLF + "WFUS53 KMKC 011200" + CRLF + "TORNADO WARNING" + CRLF;
};

TEST_F(Dyn2ZCZCTest, EveryMatchingFilterLineGetsADynFileInOrder) {
    auto service = Make<CDyn2ZCZCService>();
    EXPECT_EQ(service->GetWireType(), 102);
    EXPECT_FALSE(service->m_bEndMarkerUsed[0]);
    EXPECT_EQ(service->m_strOutputFolder, BaseFolderText() + "TXT2COM\\");

    const std::string story = "TORXYZ" + m_story;
    Load(*service, story);
    EXPECT_EQ(service->ParseStory(), 1);
    EXPECT_EQ(SlugOf(*service->GetStoryHeader()), "TORXYZ-TORNADO");
    EXPECT_EQ(service->GetStoryHeader()->cPriority, '1');
    EXPECT_EQ(service->GetStoryHeader()->cCategory, '{');
    EXPECT_EQ(service->m_nStoryStart, 0);
    // One file per matching record, numbered in the filter file's order; m_nFileNumber then holds
    // the next number to use.
    EXPECT_EQ(Txt2ComFiles(), (std::vector<std::string>{"Dyn1.txt", "Dyn2.txt"}));
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn1.txt")), Framed("FIRST", story));
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn2.txt")), Framed("SECOND", story));
    EXPECT_EQ(service->m_nFileNumber, 3);

    // A story no line matches: the ZCZC letters, no file.
    Load(*service, "XYZABC" + CRLF + "nothing here");
    EXPECT_EQ(service->ParseStory(), 1);
    EXPECT_EQ(SlugOf(*service->GetStoryHeader()), "XYZABC");
    EXPECT_EQ(service->GetStoryHeader()->cCategory, '1');
    EXPECT_EQ(Txt2ComFiles().size(), 2u);
}

TEST_F(Dyn2ZCZCTest, NumbersRunTo10000AndSkipFilesNotYetSent) {
    auto service = Make<CDyn2ZCZCService>();
    // Starts just below the wrap. Traced: Dyn9999 gets FIRST, Dyn10000 is held by an unsent file
    // and skipped, and numbering wraps to 1 for SECOND. The second story skips the waiting Dyn2
    // and writes Dyn3 and Dyn4, leaving 5 next.
    service->m_nFileNumber = 9999;
    WriteFileBytes(Txt2Com("Dyn10000.txt"), "waiting to be sent");
    WriteFileBytes(Txt2Com("Dyn2.txt"), "waiting too");
    const std::string story = "TORXYZ" + m_story;
    for (int i = 0; i < 2; ++i) {
        Load(*service, story);
        service->ParseStory();
    }
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn9999.txt")), Framed("FIRST", story));
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn10000.txt")), "waiting to be sent");
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn1.txt")), Framed("SECOND", story));
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn2.txt")), "waiting too");
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn3.txt")), Framed("FIRST", story));
    EXPECT_EQ(ReadFileBytes(Txt2Com("Dyn4.txt")), Framed("SECOND", story));
    EXPECT_EQ(service->m_nFileNumber, 5);
}

TEST_F(Dyn2ZCZCTest, NoFileWithoutTheFolderOrWhenTheWriteFails) {
    auto service = Make<CDyn2ZCZCService>();
    {
        // Every write fails with ENOSPC while this hook is in scope.
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::Write ? ENOSPC : 0;
        });
        Load(*service, "TORXYZ" + m_story);
        EXPECT_EQ(service->ParseStory(), 1);
    }
    // No partial file is left, and the number is not used up.
    EXPECT_TRUE(Txt2ComFiles().empty());
    EXPECT_EQ(service->m_nFileNumber, 1);

    // Without the output folder no file is written and the folder is not made.
    std::filesystem::remove_all(dir / "TXT2COM");
    Load(*service, "TORXYZ" + m_story);
    EXPECT_EQ(service->ParseStory(), 1);
    EXPECT_FALSE(platform::PathExists(dir / "TXT2COM"));
    EXPECT_EQ(service->m_nFileNumber, 1);
}

TEST_F(Dyn2ZCZCTest, ALineWithoutTextEndsTheTableAndAMissingFileWritesNothing) {
    // The line "X" has a word but no text, so the table ends there. SECOND is never read and only
    // FIRST matches.
    WriteFileBytes(dir / "DYN2ZCZC/$filter.dat", "FIRST KMKC 011200\nX\nSECOND TORNADO WAR\n");
    auto service = Make<CDyn2ZCZCService>();
    Load(*service, "TORXYZ" + m_story);
    service->ParseStory();
    EXPECT_EQ(Txt2ComFiles(), std::vector<std::string>{"Dyn1.txt"});

    std::filesystem::remove_all(dir / "DYN2ZCZC");
    // With its folder gone the service makes it again and starts with no records, so a story that
    // matched before writes nothing.
    auto unfiltered = Make<CDyn2ZCZCService>();
    EXPECT_TRUE(platform::IsDirectory(dir / "DYN2ZCZC"));
    EXPECT_TRUE(unfiltered->m_FilterRecords.empty());
    Load(*unfiltered, "TORXYZ" + m_story);
    EXPECT_EQ(unfiltered->ParseStory(), 1);
    EXPECT_EQ(Txt2ComFiles().size(), 1u);
}

} // namespace
