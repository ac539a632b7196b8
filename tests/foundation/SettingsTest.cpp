/*
 * Checks the settings readers against a HALVFEED.INI named by backslash path text. GetIniString,
 * GetIniInt and GetIniBool return the stored value or the default. With forceWrite they write a
 * missing key back, and a value they normalise is rewritten either way. Comments, unknown lines
 * and text already as read stay byte for byte, and a failed write-back still yields the value.
 * LoadDriveFolders reads drive letters from the same file without writing it. Each case builds a
 * fresh Station, so no file carries over.
 */
#include "foundation/Settings.h"
#include "platform/FileFault.h"
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <cerrno>
#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// A base folder with its HALVFEED folder; the settings file is named by its path text.
struct Station {
    // The folder must exist beforehand, because the missing-file cases expect the settings file to
    // appear inside it.
    Station() { EXPECT_EQ(mkdir((dir / "HALVFEED").c_str(), 0755), 0); }
    void Write(const std::string& bytes) const { WriteFileBytes(file, bytes); }
    std::string Read() const { return ReadFileBytes(file); }

    TempDir dir;
    // iniPath is the backslash text handed to the code under test. file is the native path the
    // test itself writes, reads and stats. Both name the same file.
    std::string iniPath = dir.Path() + "HALVFEED\\HALVFEED.INI";
    std::string file = dir / "HALVFEED/HALVFEED.INI";
};

// 350 is over the limit. 299 is the length to which both over-long cases expect a value or a
// default to be cut.
const std::string k350(350, 'v');
const std::string k299(299, 'v');

TEST(SettingsTest, StringReadsWriteBackByteForByte) {
    // The rows pin these rules. The zzKVDefault text counts as a missing key only in that exact
    // case. Quotes and outer blanks are stripped, and the line is rewritten even without
    // forceWrite. A line already as read is left alone, including LF ends and a missing final
    // newline. A new key goes after the section's last key, before stray text. A new section, and
    // any line written, ends in CR LF.
    struct Case {
        const char* what;
        std::optional<std::string> initial;  // none: no settings file
        std::string section;
        std::string def;
        bool forceWrite;
        std::string expected;
        std::optional<std::string> after;  // none: no settings file
    } cases[] = {
        {"missing key, not forced", "[Halvor32]\r\nA=1\r\n", "Halvor32", "d", false, "d", "[Halvor32]\r\nA=1\r\n"},
        {"missing key, forced", "[Halvor32]\r\nA=1\r\n", "Halvor32", "d", true, "d", "[Halvor32]\r\nA=1\r\nB=d\r\n"},
        {"present key, not forced", "[Halvor32]\r\nB=1\r\n", "Halvor32", "d", false, "1", "[Halvor32]\r\nB=1\r\n"},
        {"empty value", "[Halvor32]\r\nB=\r\n", "Halvor32", "d", true, "", "[Halvor32]\r\nB=\r\n"},
        {"sentinel, forced", "[Halvor32]\r\nB=zzKVDefault\r\nC=1\r\n", "Halvor32", "d", true, "d",
         "[Halvor32]\r\nB=d\r\nC=1\r\n"},
        {"sentinel, not forced", "[Halvor32]\r\nB=zzKVDefault\r\n", "Halvor32", "d", false, "d",
         "[Halvor32]\r\nB=zzKVDefault\r\n"},
        {"sentinel in other case", "[Halvor32]\r\nB=ZZKVDEFAULT\r\n", "Halvor32", "d", true, "ZZKVDEFAULT",
         "[Halvor32]\r\nB=ZZKVDEFAULT\r\n"},
        {"over-long value", "[Halvor32]\r\nB=" + k350 + "\r\nC=1\r\n", "Halvor32", "d", false, k299,
         "[Halvor32]\r\nB=" + k299 + "\r\nC=1\r\n"},
        {"over-long default", "[Halvor32]\r\n", "Halvor32", k350, true, k299, "[Halvor32]\r\nB=" + k299 + "\r\n"},
        {"quotes and blanks", "[Halvor32]\r\n B =  \"  spaced  \"  \r\n", "Halvor32", "d", false, "  spaced  ",
         "[Halvor32]\r\nB=  spaced  \r\n"},
        {"single quotes", "[Halvor32]\r\nB='x'\r\n", "Halvor32", "d", false, "x", "[Halvor32]\r\nB=x\r\n"},
        {"blanks only", "[Halvor32]\r\n B =  plain  \r\n", "Halvor32", "d", true, "plain",
         "[Halvor32]\r\nB=plain\r\n"},
        {"blanks only, not forced", "[Halvor32]\r\nB=   a,b   \r\nC=1\r\n", "Halvor32", "d", false, "a,b",
         "[Halvor32]\r\nB=a,b\r\nC=1\r\n"},
        {"already as read", "[Halvor32]\r\nB=a,b\nC=1", "Halvor32", "d", true, "a,b", "[Halvor32]\r\nB=a,b\nC=1"},
        {"other-case names", "[HALVOR32]\r\nb=1\r\n", "halvor32", "d", true, "1", "[HALVOR32]\r\nb=1\r\n"},
        {"comments and unknown lines", "; header\r\n[Halvor32]\r\n; about A\r\nA=1\r\nstray text\r\n\r\n[X]\r\nY=1\r\n",
         "Halvor32", "d", true, "d",
         "; header\r\n[Halvor32]\r\n; about A\r\nA=1\r\nB=d\r\nstray text\r\n\r\n[X]\r\nY=1\r\n"},
        {"new section", "[Halvor32]\r\nA=1\r\n", "HeartBeat", "d", true, "d",
         "[Halvor32]\r\nA=1\r\n[HeartBeat]\r\nB=d\r\n"},
        {"LF-only file", "[Halvor32]\nA=1\n", "Halvor32", "d", true, "d", "[Halvor32]\nA=1\nB=d\r\n"},
        {"missing file, forced", std::nullopt, "Halvor32", "d", true, "d", "[Halvor32]\r\nB=d\r\n"},
        {"missing file, not forced", std::nullopt, "Halvor32", "d", false, "d", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Station station;
        if (c.initial)
            station.Write(*c.initial);
        EXPECT_EQ(GetIniString(c.section, "B", c.def, station.iniPath, c.forceWrite), c.expected);
        struct stat st {};
        const bool exists = stat(station.file.c_str(), &st) == 0;
        ASSERT_EQ(exists, c.after.has_value());
        if (exists) {
            EXPECT_EQ(station.Read(), *c.after);
            if (!c.initial) {
                // Only a file that this call created is checked, and it must have mode 0600, owner
                // read and write only.
                EXPECT_EQ(st.st_mode & 07777, 0600u);
            }
        }
    }
}

TEST(SettingsTest, EmptyFileFillsInReadingOrderAndKeepsOperatorEdits) {
    Station station;
    auto readAll = [&] {
        // The reads run in this order, so the filled file lists keys and sections in order of
        // first read. The unforced read adds nothing.
        GetIniString("ComFileInput", "Scan Twice Min Passes Comment", "Minimum passes.", station.iniPath, true);
        int passes = GetIniInt("ComFileInput", "Scan Twice Min Passes", 20, station.iniPath, true);
        bool tray = GetIniBool("Halvor32", "Minimize To System Tray", true, station.iniPath, true);
        GetIniString("ComFileInput", "Unforced", "x", station.iniPath, false);
        return std::make_pair(passes, tray);
    };
    EXPECT_EQ(readAll(), std::make_pair(20, true));
    const std::string filled = "[ComFileInput]\r\n"
                               "Scan Twice Min Passes Comment=Minimum passes.\r\n"
                               "Scan Twice Min Passes=20\r\n"
                               "[Halvor32]\r\n"
                               "Minimize To System Tray=Yes\r\n";
    // GetIniBool writes a true default as Yes.
    EXPECT_EQ(station.Read(), filled);

    const std::string edited = "[ComFileInput]\r\n"
                               "Scan Twice Min Passes Comment=Our own note\r\n"
                               "Scan Twice Min Passes=35 passes\r\n"
                               "[Halvor32]\r\n"
                               "Minimize To System Tray=off\r\n";
    station.Write(edited);
    // Operator text survives: "35 passes" reads as 35 and "off" reads as false, and none of it is
    // rewritten.
    EXPECT_EQ(readAll(), std::make_pair(35, false));
    EXPECT_EQ(station.Read(), edited);
}

TEST(SettingsTest, BoolReadsKeepTheTextRead) {
    // Only true, on and yes, in any case, read as true; 1, Y and an empty value read as false. A
    // missing key is written as Yes or No, taken from the default.
    struct Case {
        std::optional<std::string> stored;
        bool def;
        bool expected;
        std::string line;
    } cases[] = {
        {"TRUE", false, true, "Flag=TRUE"}, {"on", false, true, "Flag=on"},   {"yes", false, true, "Flag=yes"},
        {"Yes", false, true, "Flag=Yes"},   {"1", true, false, "Flag=1"},     {"No", true, false, "Flag=No"},
        {"", true, false, "Flag="},         {"Y", true, false, "Flag=Y"},     {"off", true, false, "Flag=off"},
        {std::nullopt, true, true, "Flag=Yes"}, {std::nullopt, false, false, "Flag=No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Station station;
        station.Write(c.stored ? "[S]\r\nFlag=" + *c.stored + "\r\n" : "[S]\r\n");
        EXPECT_EQ(GetIniBool("S", "Flag", c.def, station.iniPath, true), c.expected);
        // The stored text must be left as it was, not rewritten to Yes or No.
        EXPECT_EQ(station.Read(), "[S]\r\n" + c.line + "\r\n");
    }
}

TEST(SettingsTest, IntReadsTakeTheLeadingNumberAndKeepTheTextRead) {
    // The leading number is taken with its sign, and text after it is ignored. No digits give 0,
    // and values beyond the range of int saturate at INT_MAX or INT_MIN.
    struct Case {
        std::optional<std::string> stored;
        int expected;
        std::string line;
    } cases[] = {
        {"-5", -5, "N=-5"},
        {"abc", 0, "N=abc"},
        {"12 word", 12, "N=12 word"},
        {"+7", 7, "N=+7"},
        {"", 0, "N="},
        {"-", 0, "N=-"},
        {"2147483647", INT_MAX, "N=2147483647"},
        {"2147483648", INT_MAX, "N=2147483648"},
        {"99999999999999999999", INT_MAX, "N=99999999999999999999"},
        {"-2147483648", INT_MIN, "N=-2147483648"},
        {"-99999999999999999999", INT_MIN, "N=-99999999999999999999"},
        {std::nullopt, -17, "N=-17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Station station;
        station.Write(c.stored ? "[S]\r\nN=" + *c.stored + "\r\n" : "[S]\r\n");
        // -17 is the default, so the missing-key row shows it written back.
        EXPECT_EQ(GetIniInt("S", "N", -17, station.iniPath, true), c.expected);
        EXPECT_EQ(station.Read(), "[S]\r\n" + c.line + "\r\n");
    }
}

TEST(SettingsTest, FailedWriteBackStillGivesTheValueAndKeepsTheFile) {
    const std::string original = "[Halvor32]\r\nQ=\"quoted\"\r\n";
    // The write step and the rename step are failed in turn. In each case the file must keep its
    // original bytes.
    for (platform::FileOp failing : {platform::FileOp::Write, platform::FileOp::Rename}) {
        Station station;
        station.Write(original);
        // The fault answers EIO only for the chosen operation and lets every other file operation
        // through.
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string&) { return op == failing ? EIO : 0; });
        EXPECT_EQ(GetIniString("Halvor32", "B", "d", station.iniPath, true), "d");
        // "quoted" would be rewritten without its quotes, as in the single-quotes row. Here that
        // rewrite fails, but the stripped value is still returned.
        EXPECT_EQ(GetIniString("Halvor32", "Q", "d", station.iniPath, true), "quoted");
        EXPECT_EQ(station.Read(), original);
    }
}

TEST(SettingsTest, DriveFoldersComeFromTheDrivesSectionWithoutWriteBack) {
    // Its destructor restores the base folder and clears the drive mappings, so both are reset
    // even when an assertion ends the test early.
    struct RestorePaths {
        std::string base = platform::BaseFolder();
        ~RestorePaths() {
            platform::ClearDriveFolders();
            platform::SetBaseFolder(base);
        }
    } restore;
    Station station;
    platform::SetBaseFolder(station.dir.Path());
    // This is a stale mapping that the load must drop. Z then falls back to a Z folder under the
    // base folder.
    platform::SetDriveFolder('Z', station.dir / "stale");
    // Blanks around the key and the value are trimmed, and a lower-case letter still maps its
    // drive. Quotes are stripped, while the inner space stays.
    const std::string drives = "[Drives]\r\nC=" + station.dir.Path() + "cdrive\r\nq = \"" + station.dir.Path() + "q drive\"\r\n";
    station.Write(drives);

    LoadDriveFolders(station.iniPath);

    EXPECT_EQ(platform::ToNativePath("C:\\Wire\\a.txt"), station.dir.Path() + "cdrive/Wire/a.txt");
    EXPECT_EQ(platform::ToNativePath("Q:\\b"), station.dir.Path() + "q drive/b");
    EXPECT_EQ(platform::ToNativePath("Z:\\c"), station.dir.Path() + "Z/c");
    // The load only reads, so the file keeps its bytes, unlike with the readers that normalise.
    EXPECT_EQ(station.Read(), drives);
}

} // namespace
