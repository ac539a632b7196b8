/*
 * Checks the settings-file functions: GetPrivateProfileString and GetPrivateProfileInt read a key
 * from a section of an INI file, and WritePrivateProfileString changes or adds one line, writes
 * through a new file renamed into place, and refuses text that would not read back the same. Reads
 * notice a file rewritten in place or replaced by a rename. ScopedFileFault makes chosen file
 * operations fail with a given errno, which shows that a failed write leaves both the file and
 * later reads as they were. ProfileWriteBatch holds writes until its outermost Commit; the last
 * tests cover links, file modes and leftover temporary files.
 */
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "support/TempDir.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Uses EXPECT rather than ASSERT because it returns a value; on failure it records the path and
// returns a zeroed struct.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// dir is declared before path, so path's initializer can use it.
class ProfileTest : public ::testing::Test {
protected:
    // Writes the given bytes to the fixture's settings file and returns its path.
    std::string Ini(const std::string& bytes) {
        WriteFileBytes(path, bytes);
        return path;
    }
    TempDir dir;
    std::string path = dir / "halvfeed.ini";
};

// Section and key names match in any case and without surrounding blanks or tabs, and so does a
// header with blanks inside its brackets. One pair of matching quotes is stripped, so "Twice"
// keeps its inner quotes while a lone or mismatched quote stays. A line without '=' or starting
// with ';' is no key, the first of two same-named keys wins, and keys before any section or in the
// repeated section are not found.
TEST_F(ProfileTest, ReadsValuesAsStoredFilesExpect) {
    Ini("; station settings\r\n"
        "Orphan=before any section\r\n"
        "[Halvor32]\r\n"
        "Plain=abc\r\n"
        "  Spaced  =   two words   \r\n"
        "Quoted=\"  keep inner  \"\r\n"
        "Single='x'\r\n"
        "Lone=\"\r\n"
        "Mismatched=\"abc'\r\n"
        "Twice=\"\"a\"\"\r\n"
        "Empty=\r\n"
        "EqualsInside=a=b\r\n"
        "NoEquals\r\n"
        ";Commented=yes\r\n"
        "Dup=first\r\n"
        "dup=second\r\n"
        "LfOnly=unix\n"
        "Tabbed=\tt\t\r\n"
        "[ Other ]\r\n"
        "Key=other\r\n"
        "[halvor32]\r\n"
        "Late=in a repeated section\r\n"
        "[Tail]\r\n"
        "Last=no line end");
    // size is the buffer the caller offers, terminator included: 3 gives the first two characters,
    // 1 and 0 give an empty result, and the default is cut the same way, so "defaults" at 4 gives
    // "def".
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"Halvor32", "Plain", "d", 300, "abc"},
        {"HALVOR32", "pLAIN", "d", 300, "abc"},
        {"Halvor32", "Spaced", "d", 300, "two words"},
        {"Halvor32", "Quoted", "d", 300, "  keep inner  "},
        {"Halvor32", "Single", "d", 300, "x"},
        {"Halvor32", "Lone", "d", 300, "\""},
        {"Halvor32", "Mismatched", "d", 300, "\"abc'"},
        {"Halvor32", "Twice", "d", 300, "\"a\""},
        {"Halvor32", "Empty", "d", 300, ""},
        {"Halvor32", "EqualsInside", "d", 300, "a=b"},
        {"Halvor32", "NoEquals", "d", 300, "d"},
        {"Halvor32", ";Commented", "d", 300, "d"},
        {"Halvor32", "Dup", "d", 300, "first"},
        {"Halvor32", "LfOnly", "d", 300, "unix"},
        {"Halvor32", "Tabbed", "d", 300, "t"},
        {"other", "KEY", "d", 300, "other"},
        {"Halvor32", "Late", "d", 300, "d"},
        {"Halvor32", "Orphan", "d", 300, "d"},
        {"Tail", "Last", "d", 300, "no line end"},
        {"Missing", "Plain", "d", 300, "d"},
        {"Halvor32", "Missing", "d", 300, "d"},
        {"Halvor32", "Plain", "d", 3, "ab"},
        {"Halvor32", "Plain", "d", 1, ""},
        {"Halvor32", "Plain", "d", 0, ""},
        {"Halvor32", "Missing", "defaults", 4, "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, c.size, path), c.expected)
            << c.section << "/" << c.key << " size " << c.size;
    // A file that does not exist reads as the default.
    EXPECT_EQ(GetPrivateProfileString("Halvor32", "Plain", "d", 300, dir / "absent.ini"), "d");
}

// Only the key's line changes: a replaced line ends in CRLF while other lines keep theirs, a new
// key goes after the section's last key line, and a new section goes at the end, after a CRLF is
// added to an unterminated last line.
TEST_F(ProfileTest, WritesTouchOnlyTheKeysLine) {
    struct Case {
        const char* initial;
        const char* section;
        const char* key;
        const char* value;
        const char* expected;
    } cases[] = {
        // replaced in place; untouched LF-only lines stay so
        {"[S]\nA=1\nB=2\n", "S", "A", "9", "[S]\nA=9\r\nB=2\n"},
        // the stored name keeps its case
        {"[S]\r\nKeyName=1\r\n", "s", "KEYNAME", "2", "[S]\r\nKeyName=2\r\n"},
        // appended after the section's last key line, before its trailing comment and blank line
        {"[S]\r\nA=1\r\n; note\r\nB=2\r\n\r\n; about T\r\n[T]\r\nC=3\r\n", "S", "New", "x",
         "[S]\r\nA=1\r\n; note\r\nB=2\r\nNew=x\r\n\r\n; about T\r\n[T]\r\nC=3\r\n"},
        // a section without keys gets it right under its header
        {"[S]\r\n; only a comment\r\n[T]\r\n", "S", "K", "v", "[S]\r\nK=v\r\n; only a comment\r\n[T]\r\n"},
        {"[S]\r\nA=1\r\n", "T", "K", "v", "[S]\r\nA=1\r\n[T]\r\nK=v\r\n"},
        {"[S]\r\nA=1", "T", "K", "v", "[S]\r\nA=1\r\n[T]\r\nK=v\r\n"},
        {"[S]\r\nA=1", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
        {"", "S", "K", "v", "[S]\r\nK=v\r\n"},
        // a line that already reads "name=value" keeps its bytes, its line end included; blanks
        // around the name or the value do not count as the same
        {"[S]\r\nA=same\nB=2", "S", "A", "same", "[S]\r\nA=same\nB=2"},
        {"[S]\r\nB=1\r\nA=same", "S", "A", "same", "[S]\r\nB=1\r\nA=same"},
        {"[S]\r\n  A =  same  \n", "S", "A", "same", "[S]\r\nA=same\r\n"},
        {"[S]\r\nA=same \r\n", "S", "A", "same", "[S]\r\nA=same\r\n"},
        {"[S]\r\nA=\"q\"\r\n", "S", "A", "q", "[S]\r\nA=q\r\n"},
        {"[S]\r\nGarbage line\r\nA=1\r\n", "S", "A", "2", "[S]\r\nGarbage line\r\nA=2\r\n"},
        // only the first of two same-named sections is used
        {"[S]\r\nA=1\r\n[T]\r\n[s]\r\nB=2\r\n", "S", "B", "3", "[S]\r\nA=1\r\nB=3\r\n[T]\r\n[s]\r\nB=2\r\n"},
        {"[S]\r\nA=1\r\n", "S", "A", "", "[S]\r\nA=\r\n"},
    };
    // A fresh directory per case gives each case its own file, so no case reads what another
    // wrote.
    for (const Case& c : cases) {
        TempDir caseDir;
        const std::string ini = caseDir / "x.ini";
        WriteFileBytes(ini, c.initial);
        SCOPED_TRACE(c.initial);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, ini));
        EXPECT_EQ(ReadFileBytes(ini), c.expected);
        // Reading back shows that each written line parses to exactly the value given.
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "d", 300, ini), c.value);
    }
}

// A new file is created with mode 0600; every mode in the table, owner execute and setuid
// included, ends as 0600 after a rewrite, and a read-only file is neither written nor changed in
// mode.
TEST_F(ProfileTest, NewFileIs0600RewriteIsTheOwnersAloneReadOnlyIsNotWritten) {
    ASSERT_TRUE(WritePrivateProfileString("S", "A", "1", path));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=1\r\n");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);

    // It holds passwords in clear: others lose their bits, a stricter mode stays.
    const std::pair<mode_t, mode_t> modes[] = {{0644, 0600}, {0640, 0600}, {0666, 0600}, {04755, 0600}, {0600, 0600}};
    // Each write uses a new value, because an unchanged value does not rewrite the file and the
    // mode would not be reset.
    int value = 1;
    for (const auto& [before, after] : modes) {
        SCOPED_TRACE(before);
        ASSERT_EQ(chmod(path.c_str(), before), 0);
        ASSERT_TRUE(WritePrivateProfileString("S", "A", std::to_string(++value), path));
        EXPECT_EQ(StatOf(path).st_mode & 07777, after);
    }
    // Sets known content for the read-only check below; the loop left A at 6.
    ASSERT_TRUE(WritePrivateProfileString("S", "A", "2", path));

    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(WritePrivateProfileString("S", "A", "3", path));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=2\r\n");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0444u);
}

// A write whose value already stands, even through other-case names, keeps the same inode; a real
// change gives a new inode and leaves no temporary file in the folder.
TEST_F(ProfileTest, UnchangedValueDoesNotRewriteTheFile) {
    Ini("[S]\r\nA=1\r\n");
    const ino_t before = StatOf(path).st_ino;
    EXPECT_TRUE(WritePrivateProfileString("s", "a", "1", path));
    EXPECT_EQ(StatOf(path).st_ino, before);
    EXPECT_TRUE(WritePrivateProfileString("S", "A", "2", path));
    EXPECT_NE(StatOf(path).st_ino, before);  // written through a new file
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"halvfeed.ini"});
}

TEST_F(ProfileTest, ReReadsWhatChangedBehindItsBack) {
    Ini("[S]\r\nA=1\r\n");
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "1");

    // Same inode, same size: only the modification time tells.
    const auto stamp = std::filesystem::last_write_time(path);
    WriteFileBytes(path, "[S]\r\nA=2\r\n");
    // Moving the time forward by 1 ms is all that tells the new content from what was read before.
    std::filesystem::last_write_time(path, stamp + std::chrono::milliseconds(1));
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "2");

    // An editor that saves through a new file.
    WriteFileBytes(dir / "edited", "[S]\r\nA=3\r\n");
    ASSERT_EQ(std::rename((dir / "edited").c_str(), path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "3");
    // The write builds on the renamed file's content, so A=3 stays and B is added.
    EXPECT_TRUE(WritePrivateProfileString("S", "B", "4", path));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=3\r\nB=4\r\n");

    ASSERT_EQ(std::remove(path.c_str()), 0);
    // Once the file is gone, the read falls back to the default.
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "d");
}

// For each failing operation, both adding a key and changing one fail, the file keeps its bytes,
// no temporary file stays, and reads still give the old values rather than the ones that failed to
// write.
TEST_F(ProfileTest, FailedWriteThroughLeavesTheFileWhole) {
    const std::string original = "; keep me\r\n[S]\r\nA=1\r\n";
    for (FileOp failing : {FileOp::Open, FileOp::Write, FileOp::Sync, FileOp::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        Ini(original);
        {
            // Only the new file fails to open: the settings file itself stays readable.
            ScopedFileFault fault([&](FileOp op, const std::string& p) {
                // With Open failing, opening the settings file itself returns 0 and opening any
                // other path returns ENOSPC; for Write, Sync and Rename every call of that
                // operation fails.
                return op == failing && (op != FileOp::Open || p != path) ? ENOSPC : 0;
            });
            EXPECT_FALSE(WritePrivateProfileString("S", "B", "2", path));
            EXPECT_FALSE(WritePrivateProfileString("S", "A", "9", path));
        }
        EXPECT_EQ(ReadFileBytes(path), original);
        EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"halvfeed.ini"});
        EXPECT_EQ(GetPrivateProfileString("S", "B", "d", 300, path), "d");
        EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "1");
    }
    // Once the fault is gone, the same write succeeds and appends B=2.
    EXPECT_TRUE(WritePrivateProfileString("S", "B", "2", path));
    EXPECT_EQ(ReadFileBytes(path), original + "B=2\r\n");
}

// Writes inside a batch change what reads see but not the file. The inner batch's Commit writes
// nothing while the outer one is open, and the outer Commit writes all 200 keys at once.
TEST_F(ProfileTest, ABatchWritesEverythingOnceAtItsEndAndAnotherThreadTakesItAlong) {
    const std::string original = "; keep me\r\n[S]\r\nA=1\r\n";
    Ini(original);
    std::string expected = original;
    {
        ProfileWriteBatch batch(path);
        ProfileWriteBatch inner(path);
        for (int i = 0; i < 200; ++i) {
            const std::string key = "K" + std::to_string(i);
            ASSERT_TRUE(WritePrivateProfileString("S", key, std::to_string(i), path));
            expected += key + "=" + std::to_string(i) + "\r\n";
        }
        EXPECT_TRUE(inner.Commit());
        EXPECT_EQ(GetPrivateProfileString("S", "K199", "d", 300, path), "199");
        EXPECT_EQ(ReadFileBytes(path), original);
        // Refusals stay refusals inside a batch.
        EXPECT_FALSE(WritePrivateProfileString("S", "B", "two\nlines", path));
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(ReadFileBytes(path), expected);
    }

    ProfileWriteBatch batch(path);
    ASSERT_TRUE(WritePrivateProfileString("S", "A", "2", path));
    // A write from another thread while this batch is open also writes the batch's pending A=2, so
    // the file then holds both changes.
    std::thread([&] { EXPECT_TRUE(WritePrivateProfileString("T", "X", "3", path)); }).join();
    expected.replace(expected.find("A=1"), 3, "A=2");
    expected += "[T]\r\nX=3\r\n";
    EXPECT_EQ(ReadFileBytes(path), expected);
    const ino_t written = StatOf(path).st_ino;
    EXPECT_TRUE(batch.Commit());
    // The other thread's write left the batch nothing to write, so its Commit keeps the inode.
    EXPECT_EQ(StatOf(path).st_ino, written);  // nothing left to write
}

// A Commit whose Sync fails returns false, the file, the read result and the folder stay as
// before, and the pending value 9 is dropped.
TEST_F(ProfileTest, ABatchThatCannotBeWrittenLeavesTheFileWhole) {
    const std::string original = "[S]\r\nA=1\r\n";
    Ini(original);
    {
        ProfileWriteBatch batch(path);
        ASSERT_TRUE(WritePrivateProfileString("S", "A", "9", path));
        ScopedFileFault fault([](FileOp op, const std::string&) { return op == FileOp::Sync ? EIO : 0; });
        EXPECT_FALSE(batch.Commit());
    }
    EXPECT_EQ(ReadFileBytes(path), original);
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "1");
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"halvfeed.ini"});
    // Once it is over, writes go through one at a time again.
    EXPECT_TRUE(WritePrivateProfileString("S", "A", "2", path));
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=2\r\n");
}

// While every Read of the file fails, reads give their defaults and a write is refused rather than
// building a new file from nothing, so the content survives.
TEST_F(ProfileTest, UnreadableFileReadsAsMissingAndIsNeverReplaced) {
    Ini("[S]\r\nA=1\r\n");
    {
        ScopedFileFault fault([&](FileOp op, const std::string& p) { return op == FileOp::Read && p == path ? EIO : 0; });
        EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "d");
        EXPECT_EQ(GetPrivateProfileInt("S", "A", 7, path), 7);
        EXPECT_FALSE(WritePrivateProfileString("S", "B", "2", path));
    }
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=1\r\n");
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "1");
}

// Text that would read back as something else is refused: a line end in a value, key or section
// name, and keys containing '=' or starting with '[' or ';', both in an existing section and in a
// new one.
TEST_F(ProfileTest, WritesThatWouldNotReadBackAreRefused) {
    Ini("[S]\r\nA=1\r\n");
    // Written as it stands, this value would add a section header and a key line of its own.
    EXPECT_FALSE(WritePrivateProfileString("S", "A", "x\r\n[Halvor32]\r\nService1=evil", path));
    EXPECT_FALSE(WritePrivateProfileString("S", "B\nC", "1", path));
    EXPECT_FALSE(WritePrivateProfileString("S]\n[T", "B", "1", path));
    for (const char* key : {"a=b", "[x]", ";x"}) {
        EXPECT_FALSE(WritePrivateProfileString("S", key, "1", path)) << key;
        EXPECT_FALSE(WritePrivateProfileString("New", key, "1", path)) << key;
    }
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nA=1\r\n");
}

// Each insertion shifts the lines after it: A2 and A3 go after A1 and before the blank line, C
// goes at the end, B2 goes after B1 and before "; end", and A4 goes after A3. The later writes
// still land on the right lines.
TEST_F(ProfileTest, LinesMovedByInsertionsAreStillFound) {
    Ini("[A]\r\nA1=1\r\n\r\n[B]\r\nB1=1\r\n; end\r\n");
    for (const char* key : {"A2", "A3"})
        ASSERT_TRUE(WritePrivateProfileString("A", key, "new", path));
    ASSERT_TRUE(WritePrivateProfileString("C", "C1", "new", path));
    ASSERT_TRUE(WritePrivateProfileString("B", "B2", "new", path));
    ASSERT_TRUE(WritePrivateProfileString("A", "A4", "new", path));
    const std::pair<const char*, const char*> moved[] = {{"B", "B1"}, {"A", "A1"}, {"C", "C1"}, {"B", "B2"}};
    for (const auto& [section, key] : moved)
        ASSERT_TRUE(WritePrivateProfileString(section, key, "changed", path));
    EXPECT_EQ(ReadFileBytes(path), "[A]\r\nA1=changed\r\nA2=new\r\nA3=new\r\nA4=new\r\n\r\n"
                                   "[B]\r\nB1=changed\r\nB2=changed\r\n; end\r\n[C]\r\nC1=changed\r\n");
}

// Reading stops at the first non-digit after an optional sign; no digits give 0, a missing or
// empty key gives the default 77, "0x1F" reads as 0, and values out of range clamp to INT_MAX or
// INT_MIN.
TEST_F(ProfileTest, IntegerReads) {
    struct Case {
        const char* stored;  // null: no such key
        int expected;
    } cases[] = {
        {nullptr, 77}, {"", 77},        {"42", 42},          {"-5", -5},
        {"+7", 7},     {"12 word", 12}, {"word", 0},         {"-", 0},
        {"0x1F", 0},   {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        TempDir caseDir;
        const std::string ini = caseDir / "x.ini";
        // A row without stored text writes only the header, so the key is missing.
        WriteFileBytes(ini, c.stored ? std::string("[S]\r\nN=") + c.stored + "\r\n" : "[S]\r\n");
        EXPECT_EQ(GetPrivateProfileInt("S", "N", 77, ini), c.expected) << (c.stored ? c.stored : "(missing)");
    }
}

// The same rules at 64 bits: leading blanks are skipped, an empty text gives 0, and overflow
// clamps to INT64_MAX or INT64_MIN.
TEST(ParseLeadingInt64Test, ReadsLikeTheIntegerReadsIn64Bits) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"", 0},
        {"  5000000000 bytes", 5000000000},
        {"-42", -42},
        {"+7", 7},
        {"word", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseLeadingInt64(text), expected) << text;
}

// A backslash path in upper case reaches the lower-case file on disk, and writing through it
// updates that file instead of creating another.
TEST_F(ProfileTest, PathTextFindsTheFileInAnyCase) {
    ASSERT_EQ(mkdir((dir / "halvfeed").c_str(), 0755), 0);
    WriteFileBytes(dir / "halvfeed/halvfeed.ini", "[S]\r\nA=1\r\n");
    const std::string pathText = dir.Path() + "HALVFEED\\HALVFEED.INI";
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, pathText), "1");
    EXPECT_TRUE(WritePrivateProfileString("S", "B", "2", pathText));
    EXPECT_EQ(ReadFileBytes(dir / "halvfeed/halvfeed.ini"), "[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(ListDirectory(dir / "halvfeed"), std::vector<std::string>{"halvfeed.ini"});
}

} // namespace

namespace {

// The write rewrites the final target of a chain of two links, keeps both links, sets the target's
// mode to 0600 and leaves no temporary file in the target's folder.
TEST_F(ProfileTest, ASettingsFileThatIsALinkStaysOneAndItsTargetIsRewritten) {
    // Relative and absolute links, one through another, and a dangling one whose target is made.
    ASSERT_TRUE(MakeDirectory(dir / "etc"));
    WriteFileBytes(dir / "etc/real.ini", "[S]\r\nA=1\r\n");
    // The relative target is resolved from the link's own folder.
    ASSERT_EQ(::symlink("etc/real.ini", (dir / "hop.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "hop.ini").c_str(), path.c_str()), 0);
    ASSERT_EQ(::chmod((dir / "etc/real.ini").c_str(), 0640), 0);

    EXPECT_TRUE(WritePrivateProfileString("S", "A", "2", path));
    EXPECT_EQ(ReadFileBytes(dir / "etc/real.ini"), "[S]\r\nA=2\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "hop.ini"));
    EXPECT_EQ(StatOf(dir / "etc/real.ini").st_mode & 0777, 0600u);
    EXPECT_EQ(ListDirectory(dir / "etc"), std::vector<std::string>{"real.ini"});
    EXPECT_EQ(GetPrivateProfileString("S", "A", "d", 300, path), "2");

    // For a dangling link the target file is created and the link stays a link.
    const std::string dangling = dir / "dangling.ini";
    ASSERT_EQ(::symlink("etc/new.ini", dangling.c_str()), 0);
    EXPECT_TRUE(WritePrivateProfileString("S", "A", "3", dangling));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(ReadFileBytes(dir / "etc/new.ini"), "[S]\r\nA=3\r\n");
}

// RemoveLeftoverProfileTemps deletes temporary files named after the settings file with a process
// id and a counter, both for dead ids and for its own id. It keeps the file of a running process,
// and leaves alone names without the leading dot, without the counter, with a non-numeric id or
// for another file.
TEST_F(ProfileTest, TemporaryFilesOfWritersThatEndedAreRemoved) {
    Ini("[S]\r\nA=1\r\n");
    // Process ids above the kernel's limit have never run; ours stands for an earlier process.
    const std::string ours = ".halvfeed.ini." + std::to_string(::getpid()) + "-1.tmp";
    const std::string dead = ".halvfeed.ini.99999999-3.tmp";
    const std::string live = ".halvfeed.ini.1-1.tmp";  // init is always there
    const std::vector<std::string> others = {".halvfeed.ini.99999999.tmp", ".other.ini.99999999-1.tmp",
                                             "halvfeed.ini.99999999-1.tmp", ".halvfeed.ini.x-1.tmp"};
    for (const std::string& name : {ours, dead, live})
        WriteFileBytes(dir / name, "half");
    for (const std::string& name : others)
        WriteFileBytes(dir / name, "other");

    RemoveLeftoverProfileTemps(path);
    std::vector<std::string> left = {"halvfeed.ini", live};
    left.insert(left.end(), others.begin(), others.end());
    // Orders the expected names as ListDirectory does: case-insensitively first, then by bytes to
    // break ties.
    std::sort(left.begin(), left.end(), [](const std::string& a, const std::string& b) {
        const int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    EXPECT_EQ(ListDirectory(dir.Path()), left);
}

} // namespace
