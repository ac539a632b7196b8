/*
 * Tests the tag block stored in WAV files and the values decoded from its text fields.
 * BuildTagBlock lays the fields of kTagFields out as key lines between a begin line and an end
 * line. ExtractTagValue finds one key's value in such text, and a write followed by a read on a
 * fresh object must return every field. DecodeTagValues turns text into intro and outro
 * milliseconds, fade codes, start and stop times, whole seconds and hour flags. EncodeDayParts
 * turns the hour flags back into DayParts text.
 */
#include "audiotags/AudioFileHeader.h"

#include "platform/Clock.h"
#include "support/TempDir.h"
#include "WaveBytes.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// What a header with every field empty puts between the begin and end lines: each tagKey, which
// ends in its colon, followed by CR LF, in kTagFields order.
std::string EmptyFieldLines() {
    std::string lines;
    for (const auto& field : CAudioFileHeader::kTagFields)
        lines += std::string(field.tagKey) + "\r\n";
    return lines;
}

TEST(TagBlockTest, BlockIsTheKeysInOrderBetweenBeginAndEnd) {
    CAudioFileHeader header;
    EXPECT_EQ(header.BuildTagBlock(), "ZOLTBEGN\r\n" + EmptyFieldLines() + "ZOLTENDL\r\n");

    header.m_strDescription = "Fire on Main\r\nCrews at scene";
    // Each line break becomes "<BR>". CR LF counts as one break, while a lone CR, a lone LF and LF
    // CR each count separately, so "c\n\rd" gives two.
    header.m_strCategory = "a\rb\nc\n\rd";
    header.m_strISRC = "USABC1300001";
    EXPECT_EQ(header.BuildTagBlock(),
              "ZOLTBEGN\r\n"
              "ZOLTDESC:Fire on Main<BR>Crews at scene\r\n"
              "ZOLTOUTC:\r\nZOLTLPLD:\r\nZOLTTPLD:\r\nZOLTSAVD:\r\n"
              "ZOLTCATG:a<BR>b<BR>c<BR><BR>d\r\n"
              "ZOLTSTAT:\r\nZOLTARST:\r\nZOLTSTRT:\r\nZOLTSTOP:\r\nZOLTINTM:\r\nZOLTOTTM:\r\nZOLTINFD:\r\n"
              "ZOLTOTFD:\r\nZOLTCDAT:\r\nZOLTMDAT:\r\nZOLTDAYP:\r\nZOLTISCI:\r\nZOLTTAG1:\r\nZOLTALBM:\r\n"
              "ZOLTYEAR:\r\n"
              "ZOLTISRC:USABC1300001\r\n"
              "ZOLTENDL\r\n");
}

struct ExtractCase {
    const char* text;
    const char* key;
    const char* expected;
};

// ExtractTagValue takes a key only at the start of the text or right after a line end, and reads
// up to the next CR. It trims spaces and tabs from both ends and turns "<BR>" back into CR LF. No
// CR after the value, a key in another case, or a key found only inside another value gives "".
TEST(TagBlockTest, ExtractTagValueTakesTheKeyOnlyAtTheStartOfALine) {
    const ExtractCase cases[] = {
        {"ZOLTCATG:News\r\n", "ZOLTCATG:", "News"},
        {"ZOLTDESC:x\r\nZOLTCATG:News\r\n", "ZOLTCATG:", "News"},
        {"ZOLTCATG:News", "ZOLTCATG:", ""},                 // no CR after it
        {"ZOLTCATG:\r\n", "ZOLTCATG:", ""},
        {"ZOLTDESC:x\r\n", "ZOLTCATG:", ""},                // absent
        {"zoltcatg:News\r\n", "ZOLTCATG:", ""},             // case counts
        {"ZOLTCATG:  a<BR>b \t\r\n", "ZOLTCATG:", "a\r\nb"},
        {"ZOLTDESC:see ZOLTCATG:spoof\r\nZOLTCATG:real\r\n", "ZOLTCATG:", "real"},
        {"ZOLTDESC:see ZOLTCATG:spoof\r\n", "ZOLTCATG:", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAudioFileHeader::ExtractTagValue(c.text, c.key), c.expected) << c.text;
}

struct FieldCase {
    std::string CAudioFileHeader::*member;
    std::string written;
    std::string read;
};

// Every field through a WAV file and back: written by one object, read by a fresh one.
TEST(TagBlockTest, EveryFieldRoundTripsThroughAWaveFile) {
    const std::string dayParts = "@ABCDEFGHIJKLMNO@ABCDEFGHIJKLMNO@ABCDEFGHI";
    // The read column shows what the trip changes. Spaces around Artist are trimmed and a lone CR
    // or LF comes back as CR LF. A key after a break inside ISCII stays part of that value,
    // because the break travels as "<BR>".
    const FieldCase cases[] = {
        {&CAudioFileHeader::m_strDescription, "Fire on Main\r\nCrews at scene", "Fire on Main\r\nCrews at scene"},
        {&CAudioFileHeader::m_strOutCue, "...and that's the news", "...and that's the news"},
        {&CAudioFileHeader::m_strLastPlayed, "07/04/2013 14:05:09", "07/04/2013 14:05:09"},
        {&CAudioFileHeader::m_strTimesPlayed, "12", "12"},
        {&CAudioFileHeader::m_strSavedBy, "Halvor32", "Halvor32"},
        {&CAudioFileHeader::m_strCategory, "NEWS", "NEWS"},
        {&CAudioFileHeader::m_strStatus, "Ready", "Ready"},
        {&CAudioFileHeader::m_strArtist, "  Dana Reyes  ", "Dana Reyes"},
        {&CAudioFileHeader::m_strStartDate, "07/04/2013 06:00:00", "07/04/2013 06:00:00"},
        {&CAudioFileHeader::m_strStopDate, "07/05/2013 23:59:59", "07/05/2013 23:59:59"},
        {&CAudioFileHeader::m_strIntroTime, "12.34", "12.34"},
        {&CAudioFileHeader::m_strOutroTime, "7.5", "7.5"},
        {&CAudioFileHeader::m_strIntroFade, "FADE UP", "FADE UP"},
        {&CAudioFileHeader::m_strOutroFade, "End Of Music", "End Of Music"},
        {&CAudioFileHeader::m_strCDat, "line one\rline two", "line one\r\nline two"},
        {&CAudioFileHeader::m_strMDat, "line one\nline two", "line one\r\nline two"},
        {&CAudioFileHeader::m_strDayParts, dayParts, dayParts},
        {&CAudioFileHeader::m_strISCII, "Aside\nZOLTCATG:spoof", "Aside\r\nZOLTCATG:spoof"},
        {&CAudioFileHeader::m_strTag1, "Lead: the council voted", "Lead: the council voted"},
        {&CAudioFileHeader::m_strAlbum, "Morning Edition", "Morning Edition"},
        {&CAudioFileHeader::m_strYear, "2013", "2013"},
        {&CAudioFileHeader::m_strISRC, "USABC1300001", "USABC1300001"},
    };
    // One case per field: adding a field to kTagFields fails here until it gets a case.
    ASSERT_EQ(std::size(cases), CAudioFileHeader::kTagFields.size());

    TempDir dir;
    const std::string path = dir / "item.wav";
    // 16000 bytes of 16-bit mono at 8000 samples a second, so the file is one second long.
    testsupport::WriteFileBytes(path, wavebytes::Riff(wavebytes::Fmt(1, 8000, 16, 2) +
                                                      wavebytes::Chunk("data", wavebytes::Audio(16000))));
    CAudioFileHeader writer;
    for (const auto& c : cases)
        writer.*c.member = c.written;
    writer.DecodeTagValues();  // the hour flags from the DayParts, which the write encodes again
    ASSERT_TRUE(writer.WriteHeader(path, false));

    CAudioFileHeader reader;
    ASSERT_TRUE(reader.ReadHeader(path, false));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(reader.*cases[i].member, cases[i].read) << CAudioFileHeader::kTagFields[i].tagKey;
    EXPECT_EQ(reader.m_nLengthMs, 1000);
    EXPECT_EQ(reader.m_nIntroMs, 1000);  // 12.34 s, held to the length
}

struct SecondsCase {
    const char* text;
    std::int64_t lengthMs;
    int expected;
};

// Intro and outro text is seconds with at most two decimals kept, so 3.999 gives 3990. Digits stop
// at the first other character, and a minus sign or empty text gives 0. The result is held between
// 0 and the length, so a length of 0 makes any value 0, and with the largest length the value
// stops at INT_MAX.
TEST(TagBlockTest, IntroAndOutroTimesAreSecondsHeldToTheLength) {
    const SecondsCase cases[] = {
        {"12.34", 60000, 12340}, {"7.5", 60000, 7500},     {".5", 60000, 500},
        {"3.999", 60000, 3990},  {"12abc", 60000, 12000},  {"", 60000, 0},
        {"-5", 60000, 0},        {"90.5", 60000, 60000},   {"4", 0, 0},
        // a digit run beyond 64 bits saturates instead of wrapping round to a small number
        {"99999999999999999999999", 60000, 60000},
        {"99999999999999999999999", INT64_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        CAudioFileHeader header;
        header.m_nLengthMs = c.lengthMs;
        header.m_strIntroTime = c.text;
        header.m_strOutroTime = c.text;
        header.DecodeTagValues();
        EXPECT_EQ(header.m_nIntroMs, c.expected) << c.text;
        EXPECT_EQ(header.m_nOutroMs, c.expected) << c.text;
    }
}

// Case is ignored when mapping fade words to codes. Here "fade" and text starting "fade " give 1,
// "talkover" or "talk over" followed by more words give 2, and "eom" or "end of music" give 3.
// Anything else gives 0, including "crossfade" and "talk over" on its own.
TEST(TagBlockTest, FadeWordsIgnoreCase) {
    const std::pair<const char*, int> cases[] = {
        {"fade up", 1},   {"End of music", 3}, {"crossfade", 0}, {"", 0},    {"NONE", 0},
        {"Fade", 1},      {"FADE DOWN", 1},    {"talkover", 2},  {"TALK OVER previous cart", 2},
        {"talk over NEXT cart", 2}, {"eom", 3}, {"TALK OVER", 0},
    };
    for (const auto& [word, code] : cases) {
        CAudioFileHeader header;
        header.m_strIntroFade = word;
        header.m_strOutroFade = word;
        header.DecodeTagValues();
        EXPECT_EQ(header.m_nIntroFade, code) << word;
        EXPECT_EQ(header.m_nOutroFade, code) << word;
    }
}

// Empty dates give the ends of the range, 1980-01-01 00:00:00 and 2036-12-31 23:59:59. Missing
// time parts come from the start or end of the period, so a start gets 00 seconds and a stop 59.
// Out-of-range parts are held: hour 25 reads as 23, minute and second 70 as 59, the year 1970 as
// 1980, and here 2050 as 2000.
TEST(TagBlockTest, DatesDecodeAsLocalTimesFromTheStartOrEndOfTheirRange) {
    using platform::MakeLocalTime;
    struct DateCase {
        const char* start;
        const char* stop;
        std::time_t expectedStart;
        std::time_t expectedStop;
    } const cases[] = {
        {"", "", MakeLocalTime(1980, 1, 1, 0, 0, 0), MakeLocalTime(2036, 12, 31, 23, 59, 59)},
        {"07/04/2013 14:05", "07/04/2013 14:05", MakeLocalTime(2013, 7, 4, 14, 5, 0), MakeLocalTime(2013, 7, 4, 14, 5, 59)},
        {"07/04/2013", "07/04/2013", MakeLocalTime(2013, 7, 4, 0, 0, 0), MakeLocalTime(2013, 7, 4, 23, 59, 59)},
        {"1/1/2050 25:70:70", "1/1/1970", MakeLocalTime(2000, 1, 1, 23, 59, 59), MakeLocalTime(1980, 1, 1, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        CAudioFileHeader header;
        header.m_strStartDate = c.start;
        header.m_strStopDate = c.stop;
        header.DecodeTagValues();
        EXPECT_EQ(header.m_tStartDate, c.expectedStart) << c.start;
        EXPECT_EQ(header.m_tStopDate, c.expectedStop) << c.stop;
    }
}

TEST(TagBlockTest, LengthRoundsToWholeSeconds) {
    // Milliseconds round half up to seconds: 1499 gives 1, 1500 gives 2 and 59999 gives 60.
    for (auto [ms, seconds] : {std::pair<std::int64_t, int>{1499, 1}, {1500, 2}, {0, 0}, {59999, 60}}) {
        CAudioFileHeader header;
        header.m_nLengthMs = ms;
        header.DecodeTagValues();
        EXPECT_EQ(header.m_nLengthSeconds, seconds) << ms;
    }
}

TEST(TagBlockTest, ShortDayPartsLeaveTheLaterHoursOnAndAreWrittenWhole) {
    CAudioFileHeader header;
    // Each DayParts character covers four hours: bit h of its value above '@' is hour 4 x group +
    // h. Hours past the given text stay on.
    header.m_strDayParts = "@ABCDEFGHI";  // groups 0..9 hold the values 0..9
    header.DecodeTagValues();
    for (std::size_t hour = 0; hour < 40; ++hour)
        EXPECT_EQ(header.m_HourFlags[hour], ((hour / 4) >> (hour % 4)) & 1) << hour;
    for (std::size_t hour = 40; hour < CAudioFileHeader::kHours; ++hour)
        EXPECT_EQ(header.m_HourFlags[hour], 1) << hour;

    // EncodeDayParts writes all 42 groups, so the groups the text lacked come back as 'O', all
    // four bits set.
    header.EncodeDayParts();
    EXPECT_EQ(header.m_strDayParts, "@ABCDEFGHI" + std::string(32, 'O'));

    header.m_HourFlags.fill(0);
    header.m_HourFlags[167] = 1;
    header.EncodeDayParts();
    // Only hour 167 on: the last group, bit 3, gives '@' + 8, which is 'H'.
    EXPECT_EQ(header.m_strDayParts, std::string(41, '@') + "H");
}

} // namespace
