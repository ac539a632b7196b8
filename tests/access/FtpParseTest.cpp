// The listing-line parser: tables of lines per listing format, and the year a UNIX line without
// one is put into.
#include "access/FtpParse.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<std::int64_t>(timegm(&tm));
}

struct Line {
    const char* name;  // what the case shows
    std::string text;
    int recognised;
    std::string entry;
    int tryCwd, tryRetr;
    int sizeType;
    std::int64_t size;
    int timeType;
    std::int64_t time;
};

void ExpectParsed(const Line& c, CFtpParse& parser) {
    SCOPED_TRACE(c.name);
    FtpParseResult result;
    result.m_strName = "left over";
    result.m_nSize = 99;
    EXPECT_EQ(parser.ParseLine(result, c.text.data(), static_cast<int>(c.text.size())), c.recognised);
    EXPECT_EQ(result.m_strName, c.entry);
    EXPECT_EQ(result.m_bTryCwd, c.tryCwd);
    EXPECT_EQ(result.m_bTryRetr, c.tryRetr);
    EXPECT_EQ(result.m_nSizeType, c.sizeType);
    EXPECT_EQ(result.m_nSize, c.size);
    EXPECT_EQ(result.m_nTimeType, c.timeType);
    EXPECT_EQ(result.m_tTime, c.time);
}

class FtpParseTest : public ::testing::Test {
protected:
    // Lines without a year are read on 1 March 2024 at noon.
    platform::ManualClock clock{static_cast<std::time_t>(Utc(2024, 3, 1, 12, 0))};
    platform::ScopedClock scoped{clock};
    CFtpParse parser;
};

TEST_F(FtpParseTest, EplfLinesGiveTheirFacts) {
    const std::string notes = "+i12.34,m1000000000,r,s280,\tnotes.txt";
    FtpParseResult result;
    ASSERT_EQ(parser.ParseLine(result, notes.data(), static_cast<int>(notes.size())), 1);
    EXPECT_EQ(result.m_nIdType, 1);
    EXPECT_EQ(result.m_strId, "12.34");

    const Line cases[] = {
        {"file", notes, 1, "notes.txt", 0, 1, 1, 280, 1, 1000000000},
        {"folder, unknown facts skipped", "+/,x9,m824255907,\tpub\r", 1, "pub\r", 1, 0, 0, 0, 1, 824255907},
        {"no tab", "+i12.34,m1000000000,r,s280,notes.txt", 0, "", 0, 0, 0, 0, 0, 0},
        {"a size beyond 32 bits", "+r,s5000000000,\tbig.iso", 1, "big.iso", 0, 1, 1, 5000000000, 0, 0},
    };
    for (const Line& c : cases)
        ExpectParsed(c, parser);
}

TEST_F(FtpParseTest, UnixLinesGiveNameSizeAndTime) {
    const Line cases[] = {
        {"time without year", "-rw-r--r--   1 root     other        531 Jan 29 03:26 notes.txt", 1, "notes.txt", 0, 1, 1,
         531, 2, Utc(2024, 1, 29, 3, 26)},
        {"h:mm", "-rw-r--r--   1 root     other        531 Feb  4 3:26 notes.txt", 1, "notes.txt", 0, 1, 1, 531, 2,
         Utc(2024, 2, 4, 3, 26)},
        {"year", "-rw-r--r--   1 root     other        531 Apr  8  1994 notes.txt", 1, "notes.txt", 0, 1, 1, 531, 3,
         Utc(1994, 4, 8)},
        {"folder", "drwxr-xr-x   2 root     other        512 Apr  8  1994 etc", 1, "etc", 1, 0, 1, 512, 3,
         Utc(1994, 4, 8)},
        {"link", "lrwxrwxrwx   1 root     other          7 Jan 25  1994 link -> target", 1, "link", 1, 1, 1, 7, 3,
         Utc(1994, 1, 25)},
        {"no group column", "-rw-r--r--   1 root       531 Apr  8  1994 notes.txt", 1, "notes.txt", 0, 1, 1, 531, 3,
         Utc(1994, 4, 8)},
        {"NetPresenz folder", "drwxrwxrwx               folder        2 May 10  1996 network", 1, "network", 1, 0, 1, 2,
         3, Utc(1996, 5, 10)},
        {"NetWare blanks dropped", "d [R----F--] supervisor            512       Jan 16 18:53    login", 1, "login", 1,
         0, 1, 512, 2, Utc(2024, 1, 16, 18, 53)},
        {"one of two blanks kept", "-rw-r--r-- 1 root other 531 Apr  8  1994  notes.txt", 1, " notes.txt", 0, 1, 1, 531,
         3, Utc(1994, 4, 8)},
        {"carriage return kept", "-rw-r--r-- 1 root other 531 Apr  8  1994 notes.txt\r", 1, "notes.txt\r", 0, 1, 1, 531,
         3, Utc(1994, 4, 8)},
        {"size with letters", "-rw-r--r-- 1 root other 123K Apr  8  1994 notes.txt", 1, "notes.txt", 0, 1, 1, 123, 3,
         Utc(1994, 4, 8)},
        {"size beyond 32 bits", "-rw-r--r-- 1 root other 5000000000 Apr  8  1994 big.iso", 1, "big.iso", 0, 1, 1,
         5000000000, 3, Utc(1994, 4, 8)},
        {"size beyond 64 bits saturates", "-rw-r--r-- 1 root other 99999999999999999999999 Apr  8  1994 big.iso", 1,
         "big.iso", 0, 1, 1, INT64_MAX, 3, Utc(1994, 4, 8)},
        {"three-digit year", "-rw-r--r--   1 root     other        531 Jan 29 994 notes.txt", 0, "", 0, 0, 0, 0, 0, 0},
        {"no name", "-rw-r--r--   1 root     other        531 Jan 29 03:26", 0, "", 0, 0, 0, 0, 0, 0},
        {"total line", "total 14", 0, "", 0, 0, 0, 0, 0, 0},
    };
    for (const Line& c : cases)
        ExpectParsed(c, parser);
}

TEST_F(FtpParseTest, VmsAndDosLinesGiveNameSizeAndTime) {
    const Line cases[] = {
        {"VMS folder", "DATA.DIR;1            1  12-MAR-2001 10:15 [root,root] (RWE,RWE,RE,RE)", 1, "DATA", 1, 0, 0, 0,
         2, Utc(2001, 3, 12, 10, 15)},
        {"VMS file", "CORE.DMP;3    2/1 21-MAR-1999 13:24:52 [ROOT] (RWED,RWED,,)", 1, "CORE.DMP", 0, 1, 0, 0, 2,
         Utc(1999, 3, 21, 13, 24)},
        {"VMS no month", "CORE.DMP;3    2/1 21-XYZ-1999 13:24:52 [ROOT]", 0, "", 0, 0, 0, 0, 0, 0},
        {"VMS cut short", "CORE.DMP;3    2/1 21-MAR-1999", 0, "", 0, 0, 0, 0, 0, 0},
        {"DOS folder", "11-03-05  07:45PM       <DIR>          licensed", 1, "licensed", 1, 0, 0, 0, 2,
         Utc(2005, 11, 3, 19, 45)},
        {"DOS file", "11-03-05  07:45PM                  589 readme.htm", 1, "readme.htm", 0, 1, 1, 589, 2,
         Utc(2005, 11, 3, 19, 45)},
        {"DOS midnight", "11-03-05  12:05AM                  589 a.txt", 1, "a.txt", 0, 1, 1, 589, 2,
         Utc(2005, 11, 3, 0, 5)},
        {"DOS noon", "11-03-05  12:05PM                  589 a.txt", 1, "a.txt", 0, 1, 1, 589, 2,
         Utc(2005, 11, 3, 12, 5)},
        {"DOS last century", "04-27-99  09:09PM                  589 a.txt", 1, "a.txt", 0, 1, 1, 589, 2,
         Utc(1999, 4, 27, 21, 9)},
        {"DOS cut short", "11-03-05  07:45PM", 0, "", 0, 0, 0, 0, 0, 0},
        // A digit run no date holds is cut to a billion, so the time arithmetic cannot overflow.
        {"DOS hour of 25 digits", "11-03-05  9999999999999999999999999:45PM  589 a.txt", 1, "a.txt", 0, 1, 1, 589, 2,
         Utc(2005, 11, 3) + 1000000012LL * 3600 + 45 * 60},
        {"one character", "x", 0, "", 0, 0, 0, 0, 0, 0},
        {"empty", "", 0, "", 0, 0, 0, 0, 0, 0},
        {"heading", "/pub/incoming:", 0, "", 0, 0, 0, 0, 0, 0},
    };
    for (const Line& c : cases)
        ExpectParsed(c, parser);
}

TEST_F(FtpParseTest, NamesAndIdsOf300CharactersRejectTheLine) {
    const std::string longest(299, 'n');
    const std::string tooLong(300, 'n');
    const Line cases[] = {
        {"UNIX 299", "-rw-r--r-- 1 root other 531 Apr  8  1994 " + longest, 1, longest, 0, 1, 1, 531, 3,
         Utc(1994, 4, 8)},
        {"UNIX 300", "-rw-r--r-- 1 root other 531 Apr  8  1994 " + tooLong, 0, "", 0, 0, 0, 0, 0, 0},
        {"EPLF 300", "+r,s1,\t" + tooLong, 0, "", 0, 0, 0, 0, 0, 0},
        {"EPLF id 300", "+i" + tooLong + ",r,\tname", 0, "", 0, 0, 0, 0, 0, 0},
        {"VMS 300", tooLong + ";1  1  12-MAR-2001 10:15 [root]", 0, "", 0, 0, 0, 0, 0, 0},
        {"DOS 300", "11-03-05  07:45PM  589 " + tooLong, 0, "", 0, 0, 0, 0, 0, 0},
    };
    for (const Line& c : cases)
        ExpectParsed(c, parser);
}

// The first year from last year on whose date lies less than 350 days before now.
TEST(FtpParseYearTest, AYearIsGuessedAroundNow) {
    const struct {
        std::int64_t now;
        const char* date;
        std::int64_t time;
    } cases[] = {
        {Utc(2024, 3, 1, 12), "Jan 29 03:26", Utc(2024, 1, 29, 3, 26)},
        {Utc(2024, 1, 15, 12), "Feb  4 03:26", Utc(2023, 2, 4, 3, 26)},   // 345 days back
        {Utc(2024, 1, 15, 12), "Jan 29 03:26", Utc(2024, 1, 29, 3, 26)},  // 351 days back: this year's
        {Utc(2024, 12, 31, 23), "Jan  1 00:00", Utc(2025, 1, 1)},        // a year back is too far
        {Utc(2025, 1, 1, 1), "Dec 31 23:59", Utc(2024, 12, 31, 23, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        platform::ManualClock clock(static_cast<std::time_t>(c.now));
        platform::ScopedClock scoped(clock);
        CFtpParse parser;
        const std::string line = std::string("-rw-r--r-- 1 root other 531 ") + c.date + " notes.txt";
        FtpParseResult result;
        ASSERT_EQ(parser.ParseLine(result, line.data(), static_cast<int>(line.size())), 1);
        EXPECT_EQ(result.m_nTimeType, 2);
        EXPECT_EQ(result.m_tTime, c.time);
    }
}

} // namespace
