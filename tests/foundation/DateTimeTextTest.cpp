/*
 * Checks the local-time formatter and the date, time and date-time parsers against tables of rows,
 * each giving a text, a mode number and the fields expected afterwards. The rows tell the modes
 * apart: for an empty text mode 0 yields the earliest values, mode 1 the latest, and mode 2 leaves
 * what the fields already held, so every loop seeds the fields before each call. The last test
 * pins the ranges the clamp function enforces and shows that it skips null fields.
 */
#include "foundation/DateTimeText.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Fields are in the order the parsers take them; the defaulted == lets EXPECT_EQ compare whole
// dates, and the operator<< below prints them when a check fails.
struct Date {
    int month, day, year;
    bool operator==(const Date&) const = default;
};
struct Time {
    int hour, minute, second;
    bool operator==(const Time&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Date& d) { return os << d.month << '/' << d.day << '/' << d.year; }
std::ostream& operator<<(std::ostream& os, const Time& t) { return os << t.hour << ':' << t.minute << ':' << t.second; }

// Local time follows TZ; these tests pin it and put the caller's zone back.
class ScopedTimeZone {
public:
    // Saves any current TZ before overwriting it; tzset makes the C library reread TZ so later
    // local-time conversions use the pinned zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back the saved value, or removes TZ when there was none, then rereads it so the tests
    // that follow see the caller's zone.
    ~ScopedTimeZone() {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that only one object restores TZ, exactly once.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // An empty optional means TZ was unset, which the destructor must tell apart from a TZ holding
    // an empty text.
    std::optional<std::string> m_previous;
};

TEST(DateTimeTextTest, FormatDateTimeMDYUsesLocalTime) {
    ScopedTimeZone zone("America/Chicago");
    EXPECT_EQ(FormatDateTimeMDY(1372964709), "07/04/2013 14:05:09");  // 19:05:09 UTC, daylight time
    EXPECT_EQ(FormatDateTimeMDY(1357020000), "01/01/2013 00:00:00");  // 06:00 UTC, standard time
    // Time zero shows the six-hour standard offset: midnight UTC becomes 18:00 on the previous
    // day.
    EXPECT_EQ(FormatDateTimeMDY(0), "12/31/1969 18:00:00");
    // A time too large to break into a calendar date yields this fixed fallback text instead of a
    // failure.
    EXPECT_EQ(FormatDateTimeMDY(INT64_MAX), "00/00/0000 -1:-1:-1");
}

// One parser row; preset is what the fields hold before the call, and only the mode 2 rows depend
// on it.
struct DateCase {
    const char* text;
    int mode;
    Date preset;
    Date expected;
};

TEST(DateTimeTextTest, ParseDateMDYInEachMode) {
    const Date unset{-1, -1, -1};
    const Date preset1970{1, 1, 1970};
    // Out-of-range parts are pulled into range: month 13 becomes 12, day 40 becomes 31 and year
    // 1970 becomes 1980. A two-digit 13 reads as 2013, and an empty day in mode 1 becomes 31. A
    // year of 2050 stays in mode 2 but becomes 2000 in mode 0 and 2036 in mode 1. A year too large
    // for an int gives 2000 in mode 0 and saturates to INT_MAX in mode 2.
    const DateCase cases[] = {
        {"7/4/13", 0, unset, {7, 4, 2013}},
        {"07/04/2013", 1, unset, {7, 4, 2013}},
        {"13/40/1970", 0, unset, {12, 31, 1980}},
        {"0/0/0", 0, unset, {1, 1, 2000}},
        {"", 0, unset, {1, 1, 1980}},
        {"", 1, unset, {12, 31, 2036}},
        {"", 2, preset1970, {1, 1, 1970}},
        {"1/1/2050", 0, unset, {1, 1, 2000}},
        {"1/1/2050", 1, unset, {1, 1, 2036}},
        {"1/1/2050", 2, preset1970, {1, 1, 2050}},
        {"1/1/1975", 2, preset1970, {1, 1, 1980}},
        {"7/4", 1, unset, {7, 4, 2036}},
        {"7//2013", 1, unset, {7, 31, 2013}},
        {"x/4/2013", 2, preset1970, {1, 1, 1970}},  // a part that is not a number stops the reading
        {"99999999999999999999/5/2013", 0, unset, {12, 5, 2013}},
        {"1/1/99999999999999999999", 0, unset, {1, 1, 2000}},
        {"1/1/99999999999999999999", 2, unset, {1, 1, INT_MAX}},
    };
    for (const auto& c : cases) {
        // Copy the preset first: mode 2 keeps whatever a missing part leaves in a field, so the
        // starting value is part of the expectation.
        Date d = c.preset;
        ParseDateMDY(c.text, d.month, d.day, d.year, c.mode);
        EXPECT_EQ(d, c.expected) << "text \"" << c.text << "\" mode " << c.mode;
    }
}

TEST(DateTimeTextTest, ParseDateMDYReadsOnlyThirtyCharacters) {
    Date d{};
    // Only the first 30 characters count. Here that is 29 zeros plus the 5, which make month 5;
    // the rest is never seen, so mode 0 fills in day 1 and year 1980.
    ParseDateMDY(std::string(29, '0') + "5/6/2013", d.month, d.day, d.year, 0);
    EXPECT_EQ(d, (Date{5, 1, 1980}));
}

// hundredths and valid are the expected out-parameter and return value; clampMinutes is passed
// straight through to the parser.
struct TimeCase {
    const char* text;
    int mode;
    bool clampMinutes;
    Time expected;
    int hundredths;
    bool valid;
};

TEST(DateTimeTextTest, ParseTimeHMSInEachMode) {
    // In mode 1 missing parts become 23, 59, 59 and 99 hundredths, and in mode 0 they become zero.
    // A one-digit fraction counts tenths, so ".5" gives 50. Hour 24 and minute 75 make the call
    // return false but are still stored. clampMinutes turns minute 75 into 59 and a true result,
    // yet second 60 stays invalid.
    const TimeCase cases[] = {
        {"9:5:7", 0, false, {9, 5, 7}, 0, true},
        {"12", 0, false, {12, 0, 0}, 0, true},
        {"12", 1, false, {12, 59, 59}, 99, true},
        {"12", 2, false, {12, 2, 3}, 4, true},
        {"14:05", 0, false, {14, 5, 0}, 0, true},
        {"14:05", 1, false, {14, 5, 59}, 99, true},
        {"", 1, false, {23, 59, 59}, 99, true},
        {"", 2, false, {1, 2, 3}, 4, true},
        {"10:20:30.5", 0, false, {10, 20, 30}, 50, true},
        {"10:20:30.45", 1, false, {10, 20, 30}, 45, true},
        {"10:20:30", 2, false, {10, 20, 30}, 4, true},
        {" 9: 5: 7", 0, false, {9, 5, 7}, 0, true},
        {"  :30", 1, false, {23, 30, 59}, 99, true},   // two blanks: the hour has no digit
        {"10::30", 2, false, {10, 2, 30}, 4, true},
        {"24:00:00", 0, false, {24, 0, 0}, 0, false},
        {"12:75", 0, false, {12, 75, 0}, 0, false},
        {"12:75", 0, true, {12, 59, 0}, 0, true},
        {"12:30:60", 0, true, {12, 30, 60}, 0, false},
    };
    for (const auto& c : cases) {
        // Every field starts at a distinct sentinel (1, 2, 3 and 4), so a mode 2 row such as "12"
        // coming back with minute 2 proves that field was left alone.
        Time t{1, 2, 3};
        int hundredths = 4;
        const bool valid = ParseTimeHMS(c.text, t.hour, t.minute, t.second, &hundredths, c.mode, ':', c.clampMinutes);
        EXPECT_EQ(t, c.expected) << "text \"" << c.text << "\" mode " << c.mode;
        EXPECT_EQ(hundredths, c.hundredths) << "text \"" << c.text << "\" mode " << c.mode;
        EXPECT_EQ(valid, c.valid) << "text \"" << c.text << "\" mode " << c.mode;
    }
}

TEST(DateTimeTextTest, ParseTimeHMSWithoutHundredthsAndAnotherSeparator) {
    Time t{};
    // A null hundredths pointer is accepted, and the separator argument lets '.' split the fields
    // instead of ':'.
    EXPECT_TRUE(ParseTimeHMS("14.05.06", t.hour, t.minute, t.second, nullptr, 0, '.', false));
    EXPECT_EQ(t, (Time{14, 5, 6}));
}

struct DateTimeCase {
    const char* text;
    int mode;
    Date date;
    Time time;
};

TEST(DateTimeTextTest, ParseDateTimeTextInEachMode) {
    // When the text has no time part, mode 0 gives midnight while modes 1 and 2 both give
    // 23:59:59, so mode 2 does not keep the preset time. A trailing blank after the date also
    // counts as no time.
    const DateTimeCase cases[] = {
        {"07/04/2013 14:05", 0, {7, 4, 2013}, {14, 5, 0}},
        {"07/04/2013 14:05", 1, {7, 4, 2013}, {14, 5, 59}},
        {"07/04/2013 14:05:06", 2, {7, 4, 2013}, {14, 5, 6}},
        {"07/04/2013", 0, {7, 4, 2013}, {0, 0, 0}},
        {"07/04/2013", 1, {7, 4, 2013}, {23, 59, 59}},
        {"07/04/2013", 2, {7, 4, 2013}, {23, 59, 59}},
        {"", 0, {1, 1, 1980}, {0, 0, 0}},
        {"", 1, {12, 31, 2036}, {23, 59, 59}},
        {"", 2, {1, 1, 1970}, {23, 59, 59}},
        {"1/1/1975", 2, {1, 1, 1980}, {23, 59, 59}},
        {"7 10:11:12", 0, {7, 1, 1980}, {0, 0, 0}},      // a blank before position 2 starts no time
        {"07/04/2013 ", 1, {7, 4, 2013}, {23, 59, 59}},
    };
    for (const auto& c : cases) {
        // This preset date is what the empty mode 2 row keeps.
        Date d{1, 1, 1970};
        Time t{0, 0, 0};
        ParseDateTimeText(c.text, d.month, d.day, d.year, t.hour, t.minute, t.second, c.mode, ':');
        EXPECT_EQ(d, c.date) << "text \"" << c.text << "\" mode " << c.mode;
        EXPECT_EQ(t, c.time) << "text \"" << c.text << "\" mode " << c.mode;
    }
}

TEST(DateTimeTextTest, ClampDateTimeFieldsSkipsAbsentFields) {
    // Each field starts just outside its range: 2050 comes down to 2037, month 0 goes up to 1, day
    // 32 becomes 31, hour 24 becomes 23, minute -1 becomes 0 and second 60 becomes 59.
    int year = 2050, month = 0, day = 32, hour = 24, minute = -1, second = 60;
    ClampDateTimeFields(&year, &month, &day, &hour, &minute, &second);
    EXPECT_EQ(year, 2037);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 31);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 0);
    EXPECT_EQ(second, 59);

    year = 1970;
    minute = 99;
    // Null pointers are skipped: only year changes, moving from 1970 up to 1980, and minute keeps
    // the out-of-range 99 it was given.
    ClampDateTimeFields(&year, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(year, 1980);
    EXPECT_EQ(minute, 99);
}

} // namespace
