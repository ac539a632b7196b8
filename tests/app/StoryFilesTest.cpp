// Story files, the story list "$wires.idx" and its daily prune, in a temporary C: drive.
#include "app/Halvor32Dlg.h"
#include "app/StoryFiles.h"
#include "capture/WireTypes.h"
#include "capture/WireService.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/RecordingView.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::time_t kDay = 86400;

// Both tests are made of the same two checks: the size test comes first, so a tail longer than the
// text returns false instead of making the unsigned subtraction wrap, and an empty tail always
// matches.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Maps drive letter C to the temporary folder, so a path such as "C:\\News" lands in dir/News. The
// clock is fixed at a local time whose hour, minute and second give the ".140509." in every
// expected file name. Members start in declaration order: driveC needs dir, and useClock needs
// clock, so that order must stay.
class StoryFilesTest : public ::testing::Test {
protected:
    // The name tables are indexed by letter minus 'a', so 'a' is slot 0 and 'f' is slot 5. Letters
    // without a name give empty fields, as the second form case shows.
    StoryFilesTest() {
        service.m_nWireType = 2;
        service.m_bWriteStoriesToFiles = 1;
        service.m_strStoriesPath = "C:\\News";
        service.m_strCategoryNames['a' - 'a'] = "Affiliates";
        service.m_strPriorityNames['f' - 'a'] = "Flash";
    }

    // Zero-fills the slug buffer before copying, because copy() writes no terminator; a shorter
    // slug then ends in zero bytes.
    void SetStory(const std::string& slug, char category, char priority, const std::string& text) {
        std::fill(std::begin(service.m_Header.szSlug), std::end(service.m_Header.szSlug), '\0');
        slug.copy(service.m_Header.szSlug, sizeof service.m_Header.szSlug);
        service.m_Header.cCategory = category;
        service.m_Header.cPriority = priority;
        service.StoreStoryText(text.data(), static_cast<int>(text.size()));
    }
    // Uses the fixture's clock time, so the name stamp and the list stamp are the same for every
    // write within one test.
    bool Write() { return WriteStoryFile(service, clock.Now(), log); }

    // Drops the first 25 characters of the newest status line. An empty line is returned as it is,
    // which also keeps substr from throwing on it.
    std::string LastStatus() const {
        const std::string& line = log.m_StatusLines[static_cast<std::size_t>(log.m_nLastStatusLine)];
        return line.empty() ? line : line.substr(25);
    }
    // Keeps only the permission bits. A path that cannot be stat'ed gives 0, so a missing file
    // never matches 0644.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    // The time as an unsigned 32-bit decimal, which is the form the expected list lines use.
    std::string Stamp(std::time_t t) const { return std::to_string(static_cast<std::uint32_t>(t)); }
    std::string List() const { return testsupport::ReadFileBytes(dir / "News/$wires.idx"); }
    // A list line as the writer makes it, for a file processed at t.
    std::string ListLine(const std::string& name, std::time_t t) const {
        // The fields after the stamp are fixed for slug "Slug" with an undescribed category and
        // priority, matching what SetStory("Slug", 'q', 'u', ...) writes.
        return "1," + name + "," + Stamp(t) + ",Slug,03-03-2026,,REUTERS,03-03-2026,,,,,,,\r\n";
    }

    testsupport::TempDir dir;
    testsupport::ScopedDriveFolder driveC{'C', dir.Path()};
    platform::ManualClock clock{platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000};
    platform::ScopedClock useClock{clock};
    CStatusLog log;
    CWireService service;
};

// One row is one write. It says which header form and folder layout to use, and what the story
// file and list must then hold byte for byte.
struct FormCase {
    const char* what;
    bool scriptHeader;
    bool categoryInPath;
    const char* slug;
    char category;
    char priority;
    const char* file;  // under the temporary drive
    const char* bytes;
    const char* listLine;  // after "1,<file name>,<time>,"; empty: no list
};

TEST_F(StoryFilesTest, ScriptHeaderAndPlainFormsByteForByte) {
    const FormCase cases[] = {
        {"script header in the category folder", true, true, "Weather Alert", 'a', 'f',
         "News/a/Weather_Alert.140509.20260303.txt",
         "QM32_SCRIPT1\r\nFILESLUG:Weather Alert\r\nFILECATG:Affiliates\r\nFILEWHOM:Flash\r\nFILEWRIT:REUTERS\r\n"
         "FILEDATE:03-03-2026\r\nFILESHOW:\r\nFILETIME:\r\nFILENEXT:\r\nFILELUSE:\r\nFILETUSE:\r\n\r\n"
         "Line one\r\nLine two\r\nend",
         "Weather Alert,03-03-2026,Flash,REUTERS,03-03-2026,,Affiliates,,,,,\r\n"},
        {"undescribed letters leave their fields empty", true, false, "Quiet", 'q', 'u',
         "News/Quiet.140509.20260303.txt",
         "QM32_SCRIPT1\r\nFILESLUG:Quiet\r\nFILECATG:\r\nFILEWHOM:\r\nFILEWRIT:REUTERS\r\n"
         "FILEDATE:03-03-2026\r\nFILESHOW:\r\nFILETIME:\r\nFILENEXT:\r\nFILELUSE:\r\nFILETUSE:\r\n\r\n"
         "Line one\r\nLine two\r\nend",
         "Quiet,03-03-2026,,REUTERS,03-03-2026,,,,,,,\r\n"},
        {"plain form, no list", false, false, "Sports & Scores", 'q', 'u', "News/Sports_Scores.140509.20260303.txt",
         "Sports & Scores\r\nq\r\nu\r\nLine one\r\nLine two\r\nend", ""},
    };
    // The category folder is made in advance: the failure test shows that the writer makes only
    // the stories folder, never "a".
    platform::MakeDirectory(dir / "News");
    platform::MakeDirectory(dir / "News/a");
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the list each round means it holds only this round's line. The path is reset
        // because every write appends a slash to it, as the next check shows.
        platform::RemoveFile(dir / "News/$wires.idx");
        service.m_strStoriesPath = "C:\\News";
        service.m_bAddZoltHeader = c.scriptHeader;
        service.m_bCategoryInPath = c.categoryInPath;
        // The text mixes "\r\n" with a bare "\n", and every expected file shows "Line two\r\nend".
        // This proves that bare line feeds come out as CRLF.
        SetStory(c.slug, c.category, c.priority, "Line one\r\nLine two\nend");
        EXPECT_TRUE(Write());
        EXPECT_EQ(service.m_strStoriesPath, "C:\\News/");
        EXPECT_EQ(testsupport::ReadFileBytes(dir / c.file), c.bytes);
        EXPECT_EQ(Mode(dir / c.file), 0644u);  // newsroom systems read it as another user
        // The list names the file by its last path part only, for example
        // "Weather_Alert.140509.20260303.txt".
        const std::string name = std::string(c.file).substr(std::string(c.file).rfind('/') + 1);
        if (*c.listLine) {
            EXPECT_EQ(List(), "1," + name + "," + Stamp(clock.Now()) + "," + c.listLine);
            EXPECT_EQ(Mode(dir / "News/$wires.idx"), 0644u);
        } else {
            EXPECT_FALSE(platform::PathExists(dir / "News/$wires.idx"));
        }
    }
    // Checks 105 itself, then the values one below and one above it, which must fall back to
    // "Unknown".
    EXPECT_EQ(WireTypeName(105), std::string("METROSRC_FILE"));
    EXPECT_EQ(WireTypeName(99), std::string("Unknown"));
    EXPECT_EQ(WireTypeName(106), std::string("Unknown"));
}

// No News folder exists here, so the first write must make it. Both writes fall in the same clock
// second with the same slug, so they share one name: the second replaces the file, but each write
// still adds its own list line.
TEST_F(StoryFilesTest, MissingFolderIsMadeOneLevelDeepAndSameSecondSlugReplacesTheFile) {
    service.m_bAddZoltHeader = 1;
    service.m_bCategoryInPath = 0;
    SetStory("Slug", 'q', 'u', "first");
    ASSERT_TRUE(Write());
    SetStory("Slug", 'q', 'u', "second");
    ASSERT_TRUE(Write());
    EXPECT_TRUE(EndsWith(testsupport::ReadFileBytes(dir / "News/Slug.140509.20260303.txt"), "\r\n\r\nsecond"));
    const std::string line = ListLine("Slug.140509.20260303.txt", clock.Now());
    EXPECT_EQ(List(), line + line);
}

TEST_F(StoryFilesTest, UnsafeCategoryBytesNameTheUnderscoreFolder) {
    platform::MakeDirectory(dir / "News");
    platform::MakeDirectory(dir / "News/_");
    service.m_bCategoryInPath = 1;
    // Each byte here must become the folder "_". The file is removed after each pass so that the
    // next byte's write is checked on its own.
    for (char category : {'.', '/', '\\', '\0', '\x1f', '\x7f'}) {
        SCOPED_TRACE(static_cast<int>(category));
        SetStory("Cat", category, 'u', "text");
        ASSERT_TRUE(Write());
        EXPECT_TRUE(platform::PathExists(dir / "News/_/Cat.140509.20260303.txt"));
        platform::RemoveFile(dir / "News/_/Cat.140509.20260303.txt");
    }
}

// A path with no drive letter uses slashes throughout, and so does the failure message. The first
// write fails because "Linux/a" is missing and only the stories folder is made.
TEST_F(StoryFilesTest, ALinuxFolderNamesItsStoryFilesWithSlashesThroughout) {
    service.m_bCategoryInPath = 1;
    service.m_strStoriesPath = dir / "Linux";
    SetStory("Slug", 'a', 'u', "text");
    const std::string file = dir / "Linux/a/Slug.140509.20260303.txt";
    EXPECT_FALSE(Write());
    EXPECT_EQ(LastStatus(), "Unable to write story to file: " + file + "\n");
    platform::MakeDirectory(dir / "Linux/a");
    EXPECT_TRUE(Write());
    EXPECT_EQ(testsupport::ReadFileBytes(file), "Slug\r\na\r\nu\r\ntext");
}

TEST_F(StoryFilesTest, FailuresAreReportedAndKeepTheStoryOffTheList) {
    service.m_bAddZoltHeader = 1;
    service.m_bCategoryInPath = 1;
    SetStory("Slug", 'a', 'u', "text");

    // Two levels are missing. The writer makes only the last one, so the write fails, and the
    // message drops the trailing backslash.
    service.m_strStoriesPath = "C:\\Missing\\News\\";
    EXPECT_FALSE(Write());
    EXPECT_EQ(LastStatus(), "Unable to make directory: C:\\Missing\\News\n");

    // The category folder is never made.
    service.m_strStoriesPath = "C:\\News";
    EXPECT_FALSE(Write());
    EXPECT_EQ(LastStatus(), "Unable to write story to file: C:\\News\\a\\Slug.140509.20260303.txt\n");
    EXPECT_TRUE(platform::IsDirectory(dir / "News"));
    EXPECT_FALSE(platform::PathExists(dir / "News/$wires.idx"));

    // A write that fails (a full disk) leaves a cut file that the list must not show.
    platform::MakeDirectory(dir / "News/a");
    {
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && EndsWith(path, ".txt") ? ENOSPC : 0;
        });
        // The story file is written before the list. A failed .txt write leaves the list
        // untouched, so no line points at the cut file.
        EXPECT_FALSE(Write());
    }
    EXPECT_EQ(LastStatus(), "Unable to write story to file: C:\\News\\a\\Slug.140509.20260303.txt\n");
    EXPECT_FALSE(platform::PathExists(dir / "News/$wires.idx"));

    // A list that stays busy costs 1000 attempts 10 ms apart, then the line is lost, visibly.
    const std::uint64_t before = clock.MonotonicMs();
    {
        platform::ScopedFileFault fault([](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Open && EndsWith(path, "/$wires.idx") ? EBUSY : 0;
        });
        EXPECT_FALSE(Write());
    }
    // 1000 attempts leave 999 gaps of 10 ms between them, which is 9990 ms on the fixed monotonic
    // clock.
    EXPECT_EQ(clock.MonotonicMs() - before, 999u * 10u);
    EXPECT_EQ(LastStatus(), "Unable to add story to list: C:\\News\\$wires.idx");
    // The story file stays on disk even though its list line was lost.
    EXPECT_TRUE(platform::PathExists(dir / "News/a/Slug.140509.20260303.txt"));
}

// Files sit under "C:\\News\\" with a category folder "a" ready. The age limit is 999 days and the
// line limit is 10000.
class StoryListPruneTest : public StoryFilesTest {
protected:
    StoryListPruneTest() {
        platform::MakeDirectory(dir / "News");
        platform::MakeDirectory(dir / "News/a");
        service.m_bAddZoltHeader = 1;
        service.m_strStoriesPath = "C:\\News\\";
        service.m_nMaxAgeInDays = 999;
        service.m_nMaxLinesInIdx = 10000;
    }
    void Touch(const std::string& relative) const { testsupport::WriteFileBytes(dir / relative, "story"); }
    void WriteList(const std::string& bytes) const { testsupport::WriteFileBytes(dir / "News/$wires.idx", bytes); }
    bool Exists(const std::string& relative) const { return platform::PathExists(dir / relative); }
};

TEST_F(StoryListPruneTest, OldLinesGoWithTheirFilesOnlyInsideTheStoryFolders) {
    const std::time_t now = clock.Now();
    // 999 days and 23 hours old is just inside the 999-day limit, while the 1000-day lines are
    // past it. This puts the cut between the two.
    const std::string kept = ListLine("keep.txt", now - 999 * kDay - 23 * 3600);
    const std::string young = ListLine("new.txt", now);
    WriteList(ListLine("old.txt", now - 1000 * kDay) + kept + ListLine("cat.txt", now - 1000 * kDay) +
              ListLine("../outside.txt", now - 2000 * kDay) + ListLine("..", now - 2000 * kDay) + "\r\n" +
              ListLine("gone.txt", now - 1500 * kDay) + young);
    for (const char* file : {"News/old.txt", "News/keep.txt", "News/a/cat.txt", "outside.txt", "News/new.txt"})
        Touch(file);

    // The old lines for "../outside.txt" and ".." leave the list, but nothing outside the story
    // folders is deleted. The blank line and "gone.txt" (which has no file) are dropped too.
    // "cat.txt" is found in the category folder "a", and that folder itself stays.
    PruneStoryList(service, now);

    EXPECT_EQ(List(), kept + young);
    EXPECT_EQ(Mode(dir / "News/$wires.idx"), 0644u);
    EXPECT_FALSE(Exists("News/old.txt"));
    EXPECT_FALSE(Exists("News/a/cat.txt"));
    EXPECT_TRUE(Exists("News/keep.txt"));
    EXPECT_TRUE(Exists("News/new.txt"));
    EXPECT_TRUE(Exists("outside.txt"));
    EXPECT_TRUE(platform::IsDirectory(dir / "News/a"));
    EXPECT_FALSE(Exists("News/$wires.idx.tmp"));
}

TEST_F(StoryListPruneTest, OverlongListKeepsItsNewestLines) {
    const std::time_t now = clock.Now();
    std::string list;
    std::string newest;
    for (int i = 1; i <= 12000; ++i) {
        const std::string line = ListLine("s" + std::to_string(i) + ".txt", now - 12000 + i);
        list += line;
        if (i > 2000)
            newest += line;
    }
    WriteList(list);
    Touch("News/s1.txt");

    PruneStoryList(service, now);

    EXPECT_EQ(List(), newest);
    EXPECT_TRUE(Exists("News/s1.txt"));  // the line limit deletes no story file
    EXPECT_FALSE(Exists("News/$wires.idx.tmp"));
}

// A description from "$config.kv" can make a line longer than the reader's buffer: it stays one
// line, and no piece of it is taken for a line of its own (whose second field a prune would delete).
TEST_F(StoryListPruneTest, LinesLongerThanTheReadBufferStayWhole) {
    const std::time_t now = clock.Now();
    // The description holds ",victim.txt,0,". If a piece of the long line were read as a line of
    // its own, its second field would be victim.txt with stamp 0, which is old enough to delete.
    // The whole line is over 30000 bytes.
    const std::string description = std::string(15000, 'd') + ",victim.txt,0," + std::string(15000, 'e');
    auto longLine = [&](const std::string& name, std::time_t processed) {
        return "1," + name + "," + std::to_string(processed) + ",Slug,03-03-2026,Flash,REUTERS,03-03-2026,," +
               description + ",,,,,\r\n";
    };
    const std::string young = longLine("young.txt", now);
    WriteList(longLine("old.txt", now - 1000 * kDay) + young + ListLine("new.txt", now));
    for (const char* file : {"News/old.txt", "News/young.txt", "News/victim.txt"})
        Touch(file);

    PruneStoryList(service, now);

    const std::string list = List();
    EXPECT_EQ(list.size(), young.size() + ListLine("new.txt", now).size());
    // Only the old long line leaves the list. The young long line stays whole after the short one
    // is kept.
    EXPECT_TRUE(list == young + ListLine("new.txt", now));
    EXPECT_FALSE(Exists("News/old.txt"));
    EXPECT_TRUE(Exists("News/young.txt"));
    EXPECT_TRUE(Exists("News/victim.txt"));
}

// Pruning is keyed on the day of the month, compared with m_nPruneDay. At 23:59:59 on day 3
// nothing happens. At 00:00:01 on day 4 the list is pruned and the day recorded. Later on day 4
// there is no second prune.
TEST_F(StoryListPruneTest, PipelinePrunesOncePerDayInTheFirstPassAfterMidnight) {
    testsupport::RecordingView view;
    CHalvor32Dlg dlg{view};
    // This service writes story files but has no list, so it gets no pruning. The last check
    // confirms that no list is ever made for it.
    CWireService other;  // story files without the list: never pruned
    other.m_bWriteStoriesToFiles = 1;
    other.m_strStoriesPath = "C:\\Other";
    platform::MakeDirectory(dir / "Other");

    clock.Set(platform::MakeLocalTime(2026, 3, 3, 23, 59, 59));
    service.m_nPruneDay = 3;  // start-up's day
    const std::string old = ListLine("old.txt", clock.Now() - 1000 * kDay);
    const std::string young = ListLine("new.txt", clock.Now());
    WriteList(old + young);
    dlg.ProcessService(&service, false);
    dlg.ProcessService(&other, false);
    EXPECT_EQ(List(), old + young);

    clock.Set(platform::MakeLocalTime(2026, 3, 4, 0, 0, 1));
    dlg.ProcessService(&service, false);
    dlg.ProcessService(&other, false);
    EXPECT_EQ(List(), young);
    EXPECT_EQ(service.m_nPruneDay, 4);

    WriteList(old + young);
    clock.Set(platform::MakeLocalTime(2026, 3, 4, 23, 0, 0));
    dlg.ProcessService(&service, false);
    EXPECT_EQ(List(), old + young);
    EXPECT_FALSE(Exists("Other/$wires.idx"));
}

// Lines a fuzzed list turned up: old lines naming the list itself or its copy on the way, and
// stamps past 2^63 (after the epoch by the 64-bit circle, so young).
TEST_F(StoryListPruneTest, OldLinesNamingTheListItselfDeleteNothingAndHugeStampsAreYoung) {
    const std::time_t now = clock.Now();
    const std::string huge = "1,huge.txt,9223372036854775808,Slug,03-03-2026,,REUTERS,03-03-2026,,,,,,,\r\n";
    const std::string young = ListLine("new.txt", now);
    // Old lines naming the list or its temporary copy, in any letter case, leave the list but
    // delete neither file. The stamp 2^63 does not count as old, so its line and file stay.
    WriteList(ListLine("$WIRES.IDX.TMP", now - 1000 * kDay) + ListLine("$wires.idx", now - 1000 * kDay) + huge + young);
    Touch("News/huge.txt");

    PruneStoryList(service, now);

    EXPECT_EQ(List(), huge + young);
    EXPECT_TRUE(Exists("News/huge.txt"));
    EXPECT_FALSE(Exists("News/$wires.idx.tmp"));
}

TEST_F(StoryListPruneTest, FailedPruneLeavesTheListWhole) {
    const std::time_t now = clock.Now();
    const std::string list = ListLine("old.txt", now - 1000 * kDay) + ListLine("new.txt", now);
    struct FaultCase {
        const char* what;
        platform::FileOp op;
        const char* pathEnd;
        std::uint64_t waitedMs;
    };
    // Only the busy list waits: 999 gaps of 10 ms, as in the story write. The temporary-file
    // faults end the prune at once. In every case the list keeps its old bytes and no temporary
    // file is left behind.
    const FaultCase cases[] = {
        {"list busy for every attempt", platform::FileOp::Open, "/$wires.idx", 999 * 10},
        {"temporary file cannot be made", platform::FileOp::Open, "/$wires.idx.tmp", 0},
        {"temporary file cannot be written", platform::FileOp::Write, "/$wires.idx.tmp", 0},
        {"temporary file cannot take the list's place", platform::FileOp::Rename, "/$wires.idx.tmp", 0},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteList(list);
        const std::uint64_t before = clock.MonotonicMs();
        {
            platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
                return op == c.op && EndsWith(path, c.pathEnd) ? EIO : 0;
            });
            PruneStoryList(service, now);
        }
        EXPECT_EQ(clock.MonotonicMs() - before, c.waitedMs);
        EXPECT_EQ(List(), list);
        EXPECT_FALSE(Exists("News/$wires.idx.tmp"));
    }
}

TEST_F(StoryListPruneTest, LeftoverTemporaryLinkIsReplacedNotFollowed) {
    const std::time_t now = clock.Now();
    testsupport::WriteFileBytes(dir / "precious.txt", "keep me");
    // A leftover temporary link points outside the story folder. The prune must replace the link,
    // not write through it, so precious.txt keeps its bytes.
    ASSERT_EQ(::symlink((dir / "precious.txt").c_str(), (dir / "News/$wires.idx.tmp").c_str()), 0);
    const std::string young = ListLine("new.txt", now);
    WriteList(ListLine("old.txt", now - 1000 * kDay) + young);

    PruneStoryList(service, now);

    EXPECT_EQ(List(), young);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "precious.txt"), "keep me");
    EXPECT_FALSE(Exists("News/$wires.idx.tmp"));
}

// Fields are counted by commas from 0. An index past the last comma gives an empty string, and a
// trailing comma adds one more empty field.
TEST(StoryListFieldTest, FieldsByIndexEmptyPastTheLast) {
    const struct {
        const char* line;
        int index;
        const char* field;
    } cases[] = {
        {"a,b.txt,1772546709,x", 0, "a"},
        {"a,b.txt,1772546709,x", 1, "b.txt"},
        {"a,b.txt,1772546709,x", 2, "1772546709"},
        {"a,b.txt,1772546709,x", 3, "x"},
        {"a,b.txt,1772546709,x", 4, ""},
        {"a,,c", 1, ""},
        {"a,b,", 2, ""},
        {"a,b,", 3, ""},
        {"", 0, ""},
        {"", 1, ""},
        {"no commas", 0, "no commas"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoryListField(c.line, c.index), c.field) << '"' << c.line << "\" field " << c.index;
}

} // namespace
