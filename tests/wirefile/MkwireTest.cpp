/*
 * Runs the store-making tool as a child process and checks the files it writes. The data file
 * holds a placeholder header story in frame 0, a break in frame 1 and zeros after that, and the
 * index holds the placeholder's entry in slot 0 with empty entries elsewhere. Bad arguments and
 * existing files are refused without anything being written, and missing folders are made on the
 * way to the store. The same new store is then opened, checked, appended to and rebuilt through
 * CWireFile, including stories that are cut to what the ring holds. Each run reports its exit code
 * and whatever the tool wrote to standard error.
 */
#include "WireStoreFixture.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wirebytes;

namespace {

struct ToolRun {
    // Stays -1 when the spawn fails or the child does not exit normally, for example when it is
    // killed by a signal.
    int exitCode = -1;
    std::string errors;
};

// Runs halvor32-mkwire with the arguments as given (no shell); standard error goes to a file.
ToolRun RunMkwire(const testsupport::TempDir& dir, std::vector<std::string> args) {
    const std::string program = std::string(HALVOR_BIN_DIR) + "/halvor32-mkwire";
    const std::string errPath = dir / "stderr.txt";
    // argv[0] is the program path; args is taken by value, so this insert leaves the caller's
    // vector alone.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 goes to a file that is truncated on every run, so the errors read back belong
    // to this run alone.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard output is thrown away; only standard error is checked.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ToolRun run;
    // The child inherits this process's environment.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Blocks until the child ends, so the error file is complete before it is read below.
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.errors = testsupport::ReadFileBytes(errPath);
    return run;
}

class MkwireTest : public WireStoreTest {};

TEST_F(MkwireTest, WritesAnEmptyStoreWithThePlaceholderStory) {
    // Times taken before and after the run bracket the stamp written in the header. The stamp must
    // match one of them, which allows the minute to roll over while the tool runs.
    const std::tm before = platform::LocalTime(platform::Clock().Now());
    const ToolRun run = RunMkwire(dir, {dir / "feed.wire", "40", "5"});
    const std::tm after = platform::LocalTime(platform::Clock().Now());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    const std::string data = testsupport::ReadFileBytes(dir / "feed.wire");
    // 40 frames were asked for, so the file is exactly 40 frames long.
    ASSERT_EQ(data.size(), 40 * kFrame);
    const Frame header = DecodeFrame(data, 0);
    EXPECT_EQ(header.type, 1);
    EXPECT_EQ(header.number, 0);
    const Header h = DecodeHeaderFrame(data, 0);
    EXPECT_EQ(h.priority, 'z');
    EXPECT_EQ(h.category, 'z');
    EXPECT_EQ(h.slug, "Unknown");
    EXPECT_EQ(h.headerFrame, 0);
    EXPECT_EQ(h.number, 0);
    EXPECT_EQ(h.reserved, 0);
    // Four bytes, the last of them a NUL.
    EXPECT_EQ(h.ext, std::string("EXT\0", 4));
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.wireType, 0);
    EXPECT_EQ(h.storyStart, 0);
    EXPECT_EQ(h.bodyStart, 0);
    EXPECT_EQ(h.tail, std::string(6, '\0'));
    const bool stampedBetween = (h.minute == before.tm_min && h.hour == before.tm_hour && h.day == before.tm_mday) ||
                                (h.minute == after.tm_min && h.hour == after.tm_hour && h.day == after.tm_mday);
    EXPECT_TRUE(stampedBetween);
    // tm_mon counts from 0, so one is added; the year is compared as tm_year, years since 1900.
    EXPECT_EQ(h.month, after.tm_mon + 1);
    EXPECT_EQ(h.year, after.tm_year);
    // Nothing but the header and its 56 bytes in frame 0, then the break, then zeros.
    EXPECT_EQ(header.payload.substr(56), std::string(253 - 56, '\0'));
    // Frame 1 is a break carrying number 1, the number the first real story will take.
    EXPECT_EQ(data.substr(kFrame, kFrame), BreakFrame(1));
    // Frames 2 through 39, 38 in all, are zero.
    EXPECT_EQ(data.substr(2 * kFrame), std::string(38 * kFrame, '\0'));

    const std::string index = testsupport::ReadFileBytes(dir / "feed.IDX");
    ASSERT_EQ(index.size(), 5 * kEntry);
    // An index entry is the header frame's payload, taken from byte 3 of frame 0.
    EXPECT_EQ(IndexSlot(index, 0), data.substr(3, kEntry));
    for (std::size_t slot = 1; slot < 5; ++slot)
        EXPECT_EQ(IndexSlot(index, slot), EmptyEntry());
}

TEST_F(MkwireTest, RefusesBadArgumentsAndExistingFiles) {
    // Both files must still read "keep" after every refused run.
    testsupport::WriteFileBytes(dir / "taken.dat", "keep");
    testsupport::WriteFileBytes(dir / "indexed.IDX", "keep");
    struct Case {
        std::vector<std::string> args;
        std::string errorHas;
    };
    const Case cases[] = {
        {{}, "usage: halvor32-mkwire DATAFILE FRAMES STORYCOUNT"},
        {{dir / "a.dat", "40"}, "usage:"},
        {{dir / "a.dat", "1", "5"}, "FRAMES must be a whole number from 2 to 65536"},
        {{dir / "a.dat", "65537", "5"}, "FRAMES"},
        {{dir / "a.dat", "12x", "5"}, "FRAMES"},
        {{dir / "a.dat", "-3", "5"}, "FRAMES"},
        // After the first operand a word starting with '-' is an operand, never an option.
        {{dir / "a.dat", "-5", "16"}, "FRAMES must be a whole number from 2 to 65536, not \"-5\""},
        {{dir / "a.dat", "40", "-x"}, "STORYCOUNT must be a whole number from 1 to 65535, not \"-x\""},
        {{dir / "a.dat", "", "5"}, "FRAMES"},
        {{dir / "a.dat", "40", "0"}, "STORYCOUNT must be a whole number from 1 to 65535"},
        {{dir / "a.dat", "40", "65536"}, "STORYCOUNT"},
        {{dir / "taken.dat", "40", "5"}, dir / "taken.dat exists; not overwriting it"},
        {{dir / "indexed.dat", "40", "5"}, dir / "indexed.IDX exists; not overwriting it"},
        {{dir / "a.IDX", "40", "5"}, "may not itself be named like its index"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunMkwire(dir, c.args);
        // Every refusal must exit nonzero and name its reason on standard error.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find(c.errorHas), std::string::npos) << run.errors;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "taken.dat"), "keep");
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "indexed.IDX"), "keep");
    // A refused run leaves no data file behind, even when only the index name collided.
    EXPECT_FALSE(platform::PathExists(dir / "indexed.dat"));
    EXPECT_FALSE(platform::PathExists(dir / "a.dat"));
}

TEST_F(MkwireTest, MakesTheMissingFoldersOnTheWayToTheStore) {
    const std::string data = dir / "C/Kestravon/Wire/WIRE.DAT";
    const ToolRun run = RunMkwire(dir, {data, "64", "16"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(testsupport::ReadFileBytes(data).size(), 64u * kFrame);
    // The index sits beside the data file, with the data file's extension replaced by ".IDX".
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "C/Kestravon/Wire/WIRE.IDX").size(), 16u * kEntry);
}

TEST_F(MkwireTest, TakesTheWholeRangeOfSizes) {
    ASSERT_EQ(RunMkwire(dir, {dir / "small.dat", "2", "1"}).exitCode, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "small.IDX").size(), kEntry);
    ASSERT_EQ(RunMkwire(dir, {dir / "big.dat", "65536", "65535"}).exitCode, 0);
    // The largest sizes allowed: 65536 frames of 256 bytes, and 65535 index entries of 38 bytes.
    EXPECT_EQ(platform::StatPath(dir / "big.dat")->size, 65536LL * 256);
    EXPECT_EQ(platform::StatPath(dir / "big.IDX")->size, 65535LL * 38);
    ASSERT_EQ(RunMkwire(dir, {dir / "noext", "2", "1"}).exitCode, 0);
    // A data file with no extension gets ".IDX" appended for its index.
    EXPECT_TRUE(platform::PathExists(dir / "noext.IDX"));
}

TEST_F(MkwireTest, AStoryAppendedToANewStoreSurvivesReopenCheckAndRebuild) {
    ASSERT_EQ(RunMkwire(dir, {DataPath(), "64", "8"}).exitCode, 0);
    const std::string placeholder = Data().substr(0, kFrame);
    const std::string emptyIndex = Index();

    ASSERT_TRUE(OpenAndCheck(8));
    EXPECT_EQ(store.GetNextStoryNumber(), 1);
    // On a new store, writing begins at frame 1, over the placeholder's break.
    EXPECT_EQ(store.GetWritePos(), 1);
    EXPECT_EQ(store.GetTopSlot(), 0);
    const std::string text = StoryText(700);
    // 700 bytes need three text frames of 253 bytes. The header goes to frame 1, the text to
    // frames 2 to 4, and a break numbered 2 to frame 5.
    const StoryFrames story = MakeStory(1, 1, text, "First");
    ASSERT_TRUE(Append(story));
    store.CloseIndexFile();

    std::string expectedData = placeholder + FromFrame(story.header) + FromFrame(story.text[0]) + FromFrame(story.text[1]);
    std::string last = FromFrame(story.text[2]);
    // A story's last text frame ends in a zero byte; a nonzero last byte would say the text goes
    // on in the next frame.
    last[255] = '\0';
    expectedData += last + BreakFrame(2);
    expectedData.resize(64 * kFrame, '\0');
    EXPECT_EQ(Data(), expectedData);
    std::string expectedIndex = emptyIndex;
    expectedIndex.replace(7 * kEntry, kEntry, Entry(1, 1, "First"));  // below slot 0 comes slot 7
    EXPECT_EQ(Index(), expectedIndex);

    RecordingLog freshLog;
    CWireFile fresh(freshLog, nullptr);
    ASSERT_TRUE(fresh.Open(DataPath(), true, 8));
    ASSERT_TRUE(fresh.CheckIndex());
    EXPECT_EQ(fresh.GetNextStoryNumber(), 2);
    // Frame 5, the new break, is where the next append begins.
    EXPECT_EQ(fresh.GetWritePos(), 5);
    EXPECT_EQ(fresh.GetTopSlot(), 7);

    // The rebuild meets the placeholder first, then the new story: same ring order, fresh slots.
    fresh.CloseIndexFile();
    // The rebuild walks forward from the break at frame 5 and wraps to frame 0. The placeholder,
    // number 0, takes slot 7, and story 1 takes slot 6, leaving 6 as the top slot.
    ASSERT_TRUE(fresh.RebuildIndex());
    EXPECT_EQ(Data(), expectedData);
    std::string rebuilt = std::string(6 * kEntry, '@') + Entry(1, 1, "First") + placeholder.substr(3, kEntry);
    EXPECT_EQ(Index(), rebuilt);
    ASSERT_TRUE(fresh.CheckIndex());
    EXPECT_EQ(fresh.GetNextStoryNumber(), 2);
    EXPECT_EQ(fresh.GetWritePos(), 5);
    EXPECT_EQ(fresh.GetTopSlot(), 6);
    EXPECT_TRUE(freshLog.Lines().empty());
}

// The ring keeps a story's header, its text and its break; more text than that would run over the
// header the index points at, so the story is cut to what fits and the cut is said.
TEST_F(MkwireTest, AStoryLongerThanTheRingIsCutSoItsHeaderStays) {
    struct Case {
        std::string frames;
        // Frame 1 for every case, since each store is new.
        std::uint16_t at;        // the header's frame
        std::size_t textFrames;  // offered
        std::size_t kept;
    };
    // The ring holds the header, the kept text and the break. With 100 frames that leaves 98 text
    // frames; with 8 it leaves 6; with 2 it leaves none, and the break wraps to frame 0. The last
    // case, 98 in 100, fits exactly, so nothing is cut or logged.
    const Case cases[] = {{"100", 1, 151, 98}, {"8", 1, 10, 6}, {"2", 1, 3, 0}, {"100", 1, 98, 98}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames + " frames, " + std::to_string(c.textFrames) + " text frames");
        const std::string data = dir / ("long" + c.frames + "_" + std::to_string(c.textFrames) + ".dat");
        ASSERT_EQ(RunMkwire(dir, {data, c.frames, "8"}).exitCode, 0);
        const std::size_t frames = std::stoul(c.frames);
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(data, true, 8) && wire.CheckIndex());
        ASSERT_EQ(wire.GetWritePos(), c.at);
        // The text fills exactly textFrames frames of 253 bytes.
        const StoryFrames story = MakeStory(1, c.at, StoryText(c.textFrames * 253), "Long");
        ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));

        const std::string bytes = testsupport::ReadFileBytes(data);
        EXPECT_EQ(bytes.substr(c.at * kFrame, kFrame), FromFrame(story.header));
        for (std::size_t i = 0; i < c.kept; ++i) {
            std::string expected = FromFrame(story.text[i]);
            if (i + 1 == c.kept)
                expected.back() = '\0';
            // Text positions wrap modulo the ring size.
            EXPECT_EQ(bytes.substr((c.at + 1 + i) % frames * kFrame, kFrame), expected) << i;
        }
        // For 2 frames this is (1 + 1 + 0) % 2, which is frame 0.
        const std::size_t breakAt = (c.at + 1 + c.kept) % frames;
        EXPECT_EQ(bytes.substr(breakAt * kFrame, kFrame), BreakFrame(2));
        EXPECT_EQ(wire.GetWritePos(), breakAt);
        const std::vector<std::string> expectedLines =
            c.kept == c.textFrames ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Story Long cut to " + std::to_string(c.kept) + " of its " +
                                                              std::to_string(c.textFrames) + " text frames: the wire file holds " +
                                                              c.frames + " frames"};
        // A line is logged only when the story was cut.
        EXPECT_EQ(caseLog.Lines(), expectedLines);

        // A browser going by the index finds the story's header where the entry says.
        wire.CloseIndexFile();
        const Header top = DecodeHeader(IndexSlot(testsupport::ReadFileBytes(dir / ("long" + c.frames + "_" +
                                                                                       std::to_string(c.textFrames) + ".IDX")),
                                                  7));
        EXPECT_EQ(top.number, 1);
        // The entry's header frame must hold a type-1 frame carrying the story's slug.
        EXPECT_EQ(DecodeFrame(bytes, top.headerFrame).type, 1);
        EXPECT_EQ(DecodeHeaderFrame(bytes, top.headerFrame).slug, "Long");
        RecordingLog freshLog;
        CWireFile fresh(freshLog, nullptr);
        ASSERT_TRUE(fresh.Open(data, true, 8) && fresh.CheckIndex());
        EXPECT_EQ(fresh.GetNextStoryNumber(), 2);
        // A reopen finds the break where the append left it.
        EXPECT_EQ(fresh.GetWritePos(), breakAt);
    }
}

// Every block of the data file is on disk when it is made: a full disk can no longer meet the
// station in the middle of a story.
TEST_F(MkwireTest, TheDataFileHasAllItsBlocksFromTheStart) {
    ASSERT_EQ(RunMkwire(dir, {DataPath(), "65536", "2048"}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(DataPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65536LL * 256);
    // st_blocks counts 512-byte units, so this holds only if every byte of the file is allocated
    // and none of it is a hole.
    EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 65536LL * 256);
}

} // namespace
