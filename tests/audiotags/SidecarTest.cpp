/*
 * Tests the side file that carries a media file's tags as "Key=Value" lines ending in CR LF. It
 * covers where that file sits, which extensions take which route, how lengths convert between
 * milliseconds and frames, and how file times are compared. It also checks what WriteHeader,
 * ReadSidecar and ReadHeader put into the side file and take from it. Every test works in its own
 * TempDir, writing raw bytes with WriteFileBytes and checking results byte for byte with
 * ReadFileBytes. SetModified and Modified set and read file times so the route tests can make a
 * media file look changed or unchanged.
 */
#include "audiotags/AudioFileHeader.h"
#include "audiotags/MediaTypes.h"

#include "foundation/DateTimeText.h"
#include "foundation/FileString.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vector>
#include <sys/stat.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Sets both the access and the modification time to t whole seconds; AT_FDCWD resolves a relative
// path from the working directory and flags 0 follow a link. The ASSERT only returns from this
// helper, so the calling test carries on after a failure.
void SetModified(const std::string& path, std::time_t t) {
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives -1 when the file cannot be stat'ed, so a missing file never equals a real time in a
// comparison.
std::time_t Modified(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Lines as the side file stores them: each ends in CR LF.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

TEST(SidecarTest, SidecarSitsBesideTheMediaInPlaceOfItsExtension) {
    // SidecarPathFor drops everything from the last '.' of the whole path and appends ".mtx", or
    // just appends it when there is no '.'. A '.' in the first position does not count, so ".mp3"
    // gives ".mp3.mtx".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Audio\\news.mp3", "C:\\Audio\\news.mtx"},
        {"news", "news.mtx"},
        {".mp3", ".mp3.mtx"},
        {"C:\\Audio.2013\\news", "C:\\Audio.mtx"},  // the last '.' counts, even in a folder name
        {"/srv/audio/news.final.mp3", "/srv/audio/news.final.mtx"},
    };
    for (const auto& [media, sidecar] : cases)
        EXPECT_EQ(SidecarPathFor(media), sidecar) << media;
}

// IsCompressedMediaExtension takes mp1, mp2, mp3, mp4, 3gp, aiff, ogg, mpg, avi and mov;
// IsAudioFileExtension takes mp1, mp2, mp3, 3gp, aiff, ogg, wav, rpl and rot. Case is ignored and
// one leading dot is allowed. "..mp3", a trailing space or an empty string match neither list, and
// mxf is in neither.
TEST(SidecarTest, ExtensionListsChooseTheRoute) {
    struct ExtensionCase {
        const char* extension;
        bool compressed;
        bool audio;
    } const cases[] = {
        {"mp1", true, true},  {".mp2", true, true}, {"MP3", true, true},  {"mp4", true, false},
        {"3gp", true, true},  {".aiff", true, true}, {"Ogg", true, true}, {"mpg", true, false},
        {"AVI", true, false}, {"mov", true, false},  {"wav", false, true}, {".RPL", false, true},
        {"rot", false, true}, {"mxf", false, false}, {"..mp3", false, false}, {"", false, false},
        {"mp3 ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCompressedMediaExtension(c.extension), c.compressed) << c.extension;
        EXPECT_EQ(IsAudioFileExtension(c.extension), c.audio) << c.extension;
    }
}

TEST(SidecarTest, FramesAndMillisecondsConvert) {
    struct Case {
        std::int64_t value;
        std::int64_t rate;
        std::int64_t expected;
    };
    // MicrosecondsToSamples takes milliseconds and a rate in frames per 1000 seconds, and
    // truncates value x rate / 1000000. For example, 61000 at 29970 is 1828.17, giving 1828; a
    // rate of 0 gives 0 instead of dividing.
    const Case msToFrames[] = {{0, 29970, 0}, {1000, 29970, 29}, {61000, 29970, 1828}, {1000, 25000, 25}, {1000, 0, 0}};
    for (const auto& c : msToFrames)
        EXPECT_EQ(MicrosecondsToSamples(c.value, c.rate), c.expected) << c.value << " at " << c.rate;
    // SamplesToMicroseconds turns frames back into milliseconds rounding up, then snaps to a whole
    // second lying within 32 ms on either side. For example, 1 frame at 29970 is 33.37, giving 34;
    // 1799 frames is 60026.7, up to 60027, snapped down to 60000. A rate of 0 gives 0, and
    // INT64_MAX at rate 1 comes back as INT64_MAX rather than overflowing.
    const Case framesToMs[] = {
        {0, 29970, 0},         {30, 29970, 1000},      // 1002 lies within 32 of a whole second
        {1, 29970, 34},        {1828, 29970, 61000},   // 60995
        {1799, 29970, 60000},  {1800, 29970, 60061},   // 60027; 61 past the second stays
        {25, 25000, 1000},     {25, 0, 0},
        {INT64_MAX, 1, INT64_MAX},
    };
    for (const auto& c : framesToMs)
        EXPECT_EQ(SamplesToMicroseconds(c.value, c.rate), c.expected) << c.value << " at " << c.rate;
}

// TimesMatch accepts two times within one second of each other, or within one second of a shift of
// one hour or half an hour either way. So offsets of 3600, -3601 and 1801 match, while 3602, 1798,
// 10 and a two-hour shift do not.
TEST(SidecarTest, TimesMatchWithinASecondOfTheHourAndHalfHourShifts) {
    const std::time_t t = 1372964709;
    const std::pair<std::time_t, bool> cases[] = {
        {0, true},     {1, true},     {-1, true},    {2, false},    {10, false},  {3600, true},
        {-3601, true}, {3602, false}, {1801, true},  {-1799, true}, {1798, false}, {7200, false},
    };
    for (const auto& [offset, match] : cases)
        EXPECT_EQ(TimesMatch(t, t + offset), match) << offset;

    TempDir dir;
    const std::string path = dir / "news.mp3";
    // With no file at the path, FileTimeMatches returns the opposite of its last argument.
    EXPECT_TRUE(FileTimeMatches(path, t, false));
    EXPECT_FALSE(FileTimeMatches(path, t, true));
    WriteFileBytes(path, "x");
    SetModified(path, t);
    // Once the file exists its time decides: the stored time shifted by an hour matches, and ten
    // seconds off does not.
    EXPECT_TRUE(FileTimeMatches(path, t + 3600, true));
    EXPECT_FALSE(FileTimeMatches(path, t + 10, false));
}

// Given the media path, WriteHeader writes only the side file beside it, with every key in a fixed
// order even when the value is empty. SavedBy is written empty even though it is set here, and a
// bare LF cuts a value just as CR LF does. FileSizeAtIngest keeps a size beyond 32 bits.
TEST(SidecarTest, WrittenLinesAreTheKeysInOrder) {
    TempDir dir;
    CAudioFileHeader header;
    header.m_strDescription = "Fire on Main\r\nCategory=Spoof";  // only the first line is written
    header.m_strOutCue = "and that's the news";
    header.m_strSavedBy = "Never stored";
    header.m_strCategory = "NEWS";
    header.m_strArtist = "Dana Reyes";
    header.m_strIntroTime = "12.34";
    header.m_strTag1 = "Lead\nmore";
    header.m_strYear = "2013";
    // All hour flags off encode as 42 '@' characters of DayParts, one per group of four hours.
    header.m_HourFlags.fill(0);
    header.m_nLengthMs = 61000;
    header.m_nLengthSamples = 1828;
    header.m_tFileDateAtIngest = platform::MakeLocalTime(2013, 7, 4, 14, 5, 9);
    header.m_nFileSizeAtIngest = 5000000000;
    header.m_strQuillmereFileID = "Q-17";
    header.m_strQuillmereStatus = "Ready";
    // Segment lines are written only for nonzero or nonempty values, in frames only, with a
    // two-digit index. Segment 0 yields its name and last frame but no first frame of 0, and
    // segment 42 with no name yields only its first frame. Start and end milliseconds never
    // appear.
    header.m_Segments[0] = {"Entire File", 0, 61000, 0, 1828};
    header.m_Segments[5] = {"Intro", 1000, 2000, 29, 59};
    header.m_Segments[42] = {"", 3000, 0, 89, 0};
    ASSERT_TRUE(header.WriteHeader(dir / "news.mp3", false));

    // FrameRateX1000=29970 and SampleRate=44100 are a new header's own values, since the test sets
    // neither.
    EXPECT_EQ(ReadFileBytes(dir / "news.mtx"),
              Lines({"Description=Fire on Main", "OutCue=and that's the news", "LastPlayed=", "TimesPlayed=",
                     "SavedBy=", "Category=NEWS", "Status=", "Artist=Dana Reyes", "StartDate=", "StopDate=",
                     "IntroTime=12.34", "OutroTime=", "IntroFade=", "OutroFade=", "CDat=", "MDat=",
                     "DayParts=" + std::string(42, '@'), "ISCII=", "Tag1=Lead", "Album=", "Year=2013", "ISRC=",
                     "LengthInMS=61000", "LengthInSamples=1828", "FileDateAtIngest=07/04/2013 14:05:09",
                     "FileSizeAtIngest=5000000000", "QuillmereFileID=Q-17", "QuillmereStatus=Ready",
                     "FrameRateX1000=29970", "SampleRate=44100", "SegmentName00=Entire File",
                     "SegmentLastFrame00=1828", "SegmentName05=Intro", "SegmentFirstFrame05=29",
                     "SegmentLastFrame05=59", "SegmentFirstFrame42=89"}));
    // The write also stores the month-first text of the ingest date it wrote.
    EXPECT_EQ(header.m_strFileDateAtIngest, "07/04/2013 14:05:09");
    // m_tFileTime takes the side file's modification time as it stands after the write.
    EXPECT_EQ(header.m_tFileTime, Modified(dir / "news.mtx"));
    EXPECT_EQ(ReadFileBytes(dir / "news.mp3"), "");  // the media file is not touched

    // A path whose folder does not exist makes the write fail.
    EXPECT_FALSE(header.WriteHeader(dir / "missing/news.mp3", false));
}

// Fixture that feeds ReadSidecar a side file of given bytes. ReadText reuses one path in the
// test's TempDir, overwriting it on each call.
class SidecarReadTest : public ::testing::Test {
protected:
    // ReadSidecar over a side file of these bytes.
    void ReadText(CAudioFileHeader& header, const std::string& text) {
        const std::string path = m_dir / "read.mtx";
        WriteFileBytes(path, text);
        CFileString file;
        ASSERT_TRUE(file.Open(path, CFileString::modeRead));
        header.ReadSidecar(file);
    }

    TempDir m_dir;
};

// LengthInMS=61000 alone fills the derived values: 61 seconds, 1828 frames at the default 29970
// rate, and segment 0 as "Entire File" from 0 to the length.
TEST_F(SidecarReadTest, DescriptionAndLengthGiveTheWholeFileSegment) {
    CAudioFileHeader header;
    ReadText(header, Lines({"Description=Fire", "LengthInMS=61000"}));
    EXPECT_EQ(header.m_strDescription, "Fire");
    EXPECT_EQ(header.m_nLengthMs, 61000);
    EXPECT_EQ(header.m_nLengthSeconds, 61);
    EXPECT_EQ(header.m_nLengthSamples, 1828);
    const tagAudioSegment& whole = header.m_Segments[0];
    EXPECT_EQ(whole.strName, "Entire File");
    EXPECT_EQ(whole.nStartMs, 0);
    EXPECT_EQ(whole.nFirstFrame, 0);
    EXPECT_EQ(whole.nEndMs, 61000);
    EXPECT_EQ(whole.nLastFrame, 1828);

    // From LengthInSamples=1828 alone, the length comes back as 61000 ms: the conversion first
    // rounds up to 60995, then snaps to the whole second.
    CAudioFileHeader frames;
    ReadText(frames, Lines({"LengthInSamples=1828"}));
    EXPECT_EQ(frames.m_nLengthMs, 61000);
    EXPECT_EQ(frames.m_nLengthSeconds, 61);
}

// Keys match case exactly, so "description=" is skipped. Lines with nothing before '=' or with no
// '=' at all are ignored, and a value runs from the first '=' to the line end. The line "MtxEnd"
// stops the read, leaving Album empty.
TEST_F(SidecarReadTest, LinesAreKeyedWithCaseAndEndAtMtxEnd) {
    CAudioFileHeader header;
    ReadText(header, Lines({"description=lower case", "Category=NEWS", "=Status", "Status", "Artist=a=b",
                            "SegmentName-1=ignored", "SegmentName07=Tease", "SegmentNameXY=zero",
                            "FrameRateX1000=25000", "SegmentStartInMS03=1000", "SegmentEndInMS03=2000",
                            "SegmentFirstFrame04=50", "SegmentLastFrame04=75", "FileSizeAtIngest=5000000000 bytes",
                            "FileDateAtIngest=07/04/2013 14:05:09", "SampleRate=48000", "MtxEnd", "Album=after the end"}));
    EXPECT_EQ(header.m_strDescription, "");
    EXPECT_EQ(header.m_strCategory, "NEWS");
    EXPECT_EQ(header.m_strStatus, "");
    EXPECT_EQ(header.m_strArtist, "a=b");
    EXPECT_EQ(header.m_strAlbum, "");
    EXPECT_EQ(header.m_Segments[7].strName, "Tease");
    EXPECT_EQ(header.m_Segments[0].strName, "Entire File");  // "XY" reads as 0, and segment 0 is the whole file
    EXPECT_EQ(header.m_nFrameRateX1000, 25000);
    // Segment 3, given in milliseconds, gets its frames, and segment 4, given in frames, gets its
    // milliseconds, both at the 25000 rate read from the file. So 1000 ms is 25 frames and 75
    // frames is 3000 ms.
    EXPECT_EQ(header.m_Segments[3].nFirstFrame, 25);
    EXPECT_EQ(header.m_Segments[3].nLastFrame, 50);
    EXPECT_EQ(header.m_Segments[4].nStartMs, 2000);
    EXPECT_EQ(header.m_Segments[4].nEndMs, 3000);
    // The number takes the leading digits of "5000000000 bytes", while the text field keeps the
    // whole value.
    EXPECT_EQ(header.m_nFileSizeAtIngest, 5000000000);
    EXPECT_EQ(header.m_strFileSizeAtIngest, "5000000000 bytes");
    EXPECT_EQ(header.m_tFileDateAtIngest, platform::MakeLocalTime(2013, 7, 4, 14, 5, 9));
    EXPECT_EQ(header.m_nSampleRate, 48000);
}

// Fixture for ReadHeader's route. Make writes a media file of size bytes stamped kMediaTime and,
// for nonempty text, the side file that SidecarPathFor names; empty text leaves no side file.
class SidecarRouteTest : public ::testing::Test {
protected:
    // A media file of `size` bytes with the given time, and its side file.
    void Make(const std::string& name, std::size_t size, const std::string& sidecar) {
        m_media = m_dir / name;
        m_sidecar = SidecarPathFor(m_media);
        WriteFileBytes(m_media, std::string(size, 'm'));
        SetModified(m_media, kMediaTime);
        if (!sidecar.empty())
            WriteFileBytes(m_sidecar, sidecar);
    }

    static constexpr std::time_t kMediaTime = 1372964709;
    TempDir m_dir;
    std::string m_media;
    std::string m_sidecar;
};

// The side file's ingest date and size (5) disagree with the 10-byte media file. So ReadHeader on
// this audio reads the side file and rewrites it with the media's current date and size. The
// rewrite also extends the 10 DayParts characters to 42 with 'O', which has all four hours on.
TEST_F(SidecarRouteTest, ChangedAudioGetsItsSideFileBroughtUpToDateWithItsDayParts) {
    const std::string dayParts = "ABCDEFGHIJ";
    Make("news.mp3", 10, Lines({"Description=Fire", "DayParts=" + dayParts, "LengthInMS=61000",
                                "FileDateAtIngest=01/01/2013 00:00:00", "FileSizeAtIngest=5"}));
    CAudioFileHeader header;
    ASSERT_TRUE(header.ReadHeader(m_media, false));
    EXPECT_EQ(header.m_strDescription, "Fire");
    EXPECT_EQ(header.m_nLengthMs, 61000);

    const std::string written = ReadFileBytes(m_sidecar);
    EXPECT_NE(written.find("\r\nDayParts=" + dayParts + std::string(32, 'O') + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nFileDateAtIngest=" + FormatDateTimeMDY(kMediaTime) + "\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nFileSizeAtIngest=10\r\n"), std::string::npos);
    EXPECT_EQ(header.m_nFileSizeAtIngest, 10);
    // m_tFileTime is the rewritten side file's own time.
    EXPECT_EQ(header.m_tFileTime, Modified(m_sidecar));

    // Nothing changed since: the side file stays as it is.
    SetModified(m_sidecar, kMediaTime - 100);
    // The side file is made older than the media. With date and size now matching, the read
    // neither rewrites it nor takes the media's time for m_tFileTime.
    CAudioFileHeader again;
    ASSERT_TRUE(again.ReadHeader(m_media, false));
    EXPECT_EQ(ReadFileBytes(m_sidecar), written);
    EXPECT_EQ(again.m_tFileTime, kMediaTime - 100);
    EXPECT_EQ(again.m_strDayParts, dayParts + std::string(32, 'O'));
}

// An audio file with no side file gets one from ReadHeader, here recording its 7 bytes; the
// upper-case extension still takes the audio route.
TEST_F(SidecarRouteTest, NewAudioGetsASideFile) {
    Make("news.OGG", 7, "");
    CAudioFileHeader header;
    ASSERT_TRUE(header.ReadHeader(m_media, false));
    EXPECT_NE(ReadFileBytes(m_sidecar).find("\r\nFileSizeAtIngest=7\r\n"), std::string::npos);
    EXPECT_EQ(header.m_tFileTime, kMediaTime);  // there was no side file to take the time from
}

// For video, a side file whose ingest date and size match keeps its length, and a one-hour shift
// still matches through TimesMatch. Once the size differs, the length and seconds are cleared but
// the other tags stay, and the side file is left as it was.
TEST_F(SidecarRouteTest, ChangedVideoKeepsItsSideFileAndLosesItsLength) {
    const std::string sidecar = Lines({"Description=Clip", "LengthInMS=61000",
                                       "FileDateAtIngest=" + FormatDateTimeMDY(kMediaTime), "FileSizeAtIngest=10"});
    Make("clip.mp4", 10, sidecar);
    CAudioFileHeader unchanged;
    ASSERT_TRUE(unchanged.ReadHeader(m_media, false));
    EXPECT_EQ(unchanged.m_nLengthMs, 61000);
    EXPECT_EQ(unchanged.m_nLengthSeconds, 61);

    SetModified(m_media, kMediaTime + 3600);  // a clock change still counts as the same time
    CAudioFileHeader shifted;
    ASSERT_TRUE(shifted.ReadHeader(m_media, false));
    EXPECT_EQ(shifted.m_nLengthMs, 61000);

    WriteFileBytes(m_media, std::string(11, 'm'));
    SetModified(m_media, kMediaTime);
    CAudioFileHeader grown;
    ASSERT_TRUE(grown.ReadHeader(m_media, false));
    EXPECT_EQ(grown.m_strDescription, "Clip");
    EXPECT_EQ(grown.m_nLengthMs, 0);
    EXPECT_EQ(grown.m_nLengthSeconds, 0);
    EXPECT_EQ(ReadFileBytes(m_sidecar), sidecar);
}

// Values holding CR LF or a bare LF are written only up to the break, so the text after it never
// becomes a line of its own. Reading back therefore gives no Category and no length.
TEST_F(SidecarRouteTest, ValueWithALineBreakCannotAddALine) {
    Make("news.mp3", 10, "");
    CAudioFileHeader writer;
    writer.m_strDescription = "Fire\r\nCategory=Spoof";
    writer.m_strArtist = "Dana\nLengthInMS=5";
    ASSERT_TRUE(writer.WriteHeader(m_media, false));

    CFileString file;
    ASSERT_TRUE(file.Open(m_sidecar, CFileString::modeRead));
    CAudioFileHeader reader;
    reader.ReadSidecar(file);
    EXPECT_EQ(reader.m_strDescription, "Fire");
    EXPECT_EQ(reader.m_strArtist, "Dana");
    EXPECT_EQ(reader.m_strCategory, "");
    EXPECT_EQ(reader.m_nLengthMs, 0);
}

// Values longer than the reader's buffer: none comes back cut, none ends up in another field.
TEST_F(SidecarRouteTest, LongValuesReadBackWholeAndStayInTheirFields) {
    // Three writes in turn to the same side file. The first has two long values in a row, the
    // second a Tag1 placed so that a fixed-size read would start its second piece at "Status=",
    // and the third one very long value followed by a short one.
    std::vector<CAudioFileHeader> writers(3);
    writers[0].m_strDescription = std::string(9000, 'd');
    writers[0].m_strOutCue = std::string(15000, 'o');
    // The reader's second piece of the Tag1 line would begin at "Status=".
    writers[1].m_strDescription = std::string(9000, 'd');
    writers[1].m_strTag1 = std::string(10760, 't') + "Status=INJECTED" + std::string(100, 'x');
    writers[2].m_strArtist = std::string(45000, 'a');
    writers[2].m_strAlbum = "after";
    Make("news.mp3", 10, "");
    // Each write replaces the whole side file, so a field set by an earlier writer but not by this
    // one must read back empty.
    for (std::size_t i = 0; i < writers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(writers[i].WriteHeader(m_media, false));
        CFileString file;
        ASSERT_TRUE(file.Open(m_sidecar, CFileString::modeRead));
        CAudioFileHeader reader;
        reader.ReadSidecar(file);
        // kTagFields pairs each member pointer with its side-file key, so every field is checked,
        // not only the long ones.
        for (const auto& field : CAudioFileHeader::kTagFields) {
            const std::string& read = reader.*field.member;
            // SavedBy is expected empty because the side file never carries it.
            const std::string written =
                field.member == &CAudioFileHeader::m_strSavedBy ? std::string() : writers[i].*field.member;
            // Sizes and where they first differ: the values are tens of kilobytes.
            EXPECT_EQ(read.size(), written.size()) << field.sidecarKey;
            // The offset of the first difference equals the read length only when every byte
            // matches.
            EXPECT_EQ(std::mismatch(read.begin(), read.end(), written.begin(), written.end()).first - read.begin(),
                      static_cast<std::ptrdiff_t>(read.size()))
                << field.sidecarKey;
        }
    }
}

} // namespace
