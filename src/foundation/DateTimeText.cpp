/*
 * Formats a time as month/day/year text in local time, and parses such date and time texts back
 * into ints the caller holds. The parsers walk one position index through at most the first 30
 * characters, with small readers that move it only past what they take. Each part the text lacks
 * is filled through ByMode as its range start, its range end or the value the caller preset.
 * ParseDateTimeText gives the whole text to the date parser, then gives the time parser the text
 * behind the first blank, or a made-up start- or end-of-day time.
 */
#include "foundation/DateTimeText.h"

#include "foundation/Globals.h"
#include "platform/Clock.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

namespace {

// The parsers look at no more of a text than this.
constexpr std::size_t kParsedChars = 30;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Any mode but the two named, kFillRangeStart included, gives the range start.
int ByMode(int mode, int rangeStart, int rangeEnd, int current) {
    if (mode == kFillRangeEnd)
        return rangeEnd;
    if (mode == kFillKeepOutput)
        return current;
    return rangeStart;
}

// The digit run at pos, saturating at INT_MAX; nothing when no digit stands there.
std::optional<int> ReadNumber(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || !IsDigit(text[pos]))
        return std::nullopt;
    // A 64-bit sum capped at INT_MAX on each step cannot overflow, and the loop still walks the
    // whole run, so "99999999999" gives INT_MAX with pos behind the last digit.
    std::int64_t value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos)
        value = std::min<std::int64_t>(value * 10 + (text[pos] - '0'), INT_MAX);
    return static_cast<int>(value);
}

void SkipChar(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c)
        ++pos;
}

// A time part of at most two characters: digits, or a blank before the first digit.
std::optional<int> ReadTimePart(std::string_view text, std::size_t& pos) {
    int value = 0;
    int digits = 0;
    // A break leaves pos on the character that stopped the part: "123" reads 12 and leaves pos on
    // the 3, "7 " reads 7 and stops on the blank, and two blanks are both taken and give nothing.
    for (int i = 0; i < 2 && pos < text.size(); ++i, ++pos) {
        if (IsDigit(text[pos])) {
            value = value * 10 + (text[pos] - '0');
            ++digits;
        } else if (text[pos] != ' ' || digits > 0) {
            break;
        }
    }
    return digits > 0 ? std::optional<int>(value) : std::nullopt;
}

// The mark that ends a part; a part without digits may end in a blank instead.
void SkipPartEnd(std::string_view text, std::size_t& pos, char mark, bool hadDigit) {
    if (pos < text.size() && (text[pos] == mark || (!hadDigit && text[pos] == ' ')))
        ++pos;
}

// Tens, then units: ".5" is fifty hundredths.
std::optional<int> ReadHundredths(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || !IsDigit(text[pos]))
        return std::nullopt;
    // ".05" gives 5, and ".123" gives 12 with the 3 left unread.
    int value = (text[pos++] - '0') * 10;
    if (pos < text.size() && IsDigit(text[pos]))
        value += text[pos++] - '0';
    return value;
}

} // namespace

std::string FormatDateTimeMDY(std::int64_t t) {
    int month = 0, day = 0, year = 0, hour = -1, minute = -1, second = -1;
    std::tm tm = platform::LocalTime(static_cast<std::time_t>(t));
    // LocalTime gives a zeroed tm when t has no local time; a converted day of the month is never 0.
    if (tm.tm_mday != 0) {
        month = tm.tm_mon + 1;
        day = tm.tm_mday;
        year = tm.tm_year + 1900;
        hour = tm.tm_hour;
        minute = tm.tm_min;
        second = tm.tm_sec;
    }
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
    return buffer;
}

void ParseDateMDY(std::string_view text, int& month, int& day, int& year, int mode) {
    text = text.substr(0, std::min(text.size(), kParsedChars));
    std::size_t pos = 0;

    if (auto n = ReadNumber(text, pos))
        month = ClampInt(1, 12, *n);
    else
        month = ByMode(mode, 1, 12, month);
    // The slash is optional: in "7-4" the month is 7 and pos stays on '-', so the day has no
    // digits and is filled by mode.
    SkipChar(text, pos, '/');

    if (auto n = ReadNumber(text, pos))
        day = ClampInt(1, 31, *n);
    else
        day = ByMode(mode, 1, 31, day);
    SkipChar(text, pos, '/');

    if (auto n = ReadNumber(text, pos)) {
        // Two-digit years gain 2000 and 100..1979 become 1980; "7/4/99" gives 2099, which is past
        // 2037 and becomes 2000 or 2036 by mode, while kFillKeepOutput keeps 2099 because the
        // current value handed over is y itself.
        int y = *n < 100 ? *n + 2000 : *n;
        if (y < 1980)
            y = 1980;
        else if (y > 2037)
            y = ByMode(mode, 2000, 2036, y);
        year = y;
    } else {
        year = ByMode(mode, 1980, 2036, year);
    }
}

bool ParseTimeHMS(std::string_view text, int& hour, int& minute, int& second, int* hundredths, int mode,
                  char separator, bool clampMinutes) {
    // Separators are counted in the whole text, before the cut to 30 characters, and decide how
    // many parts are read: "14:05" holds one, so only hour and minute are read and the second is
    // filled by mode.
    const auto separators = std::count(text.begin(), text.end(), separator);
    text = text.substr(0, std::min(text.size(), kParsedChars));
    std::size_t pos = 0;
    std::optional<int> h, m, s, cs;

    h = ReadTimePart(text, pos);
    SkipPartEnd(text, pos, separator, h.has_value());
    if (separators >= 1) {
        m = ReadTimePart(text, pos);
        SkipPartEnd(text, pos, separator, m.has_value());
    }
    if (separators >= 2) {
        s = ReadTimePart(text, pos);
        SkipPartEnd(text, pos, '.', s.has_value());
        cs = ReadHundredths(text, pos);
    }

    const int newHour = h ? *h : ByMode(mode, 0, 23, hour);
    int newMinute = m ? *m : ByMode(mode, 0, 59, minute);
    const int newSecond = s ? *s : ByMode(mode, 0, 59, second);
    // ReadTimePart takes at most two digits, so an unclamped minute can reach 99; with
    // clampMinutes, 75 becomes 59.
    if (clampMinutes && newMinute >= 60)
        newMinute = 59;
    hour = newHour;
    minute = newMinute;
    second = newSecond;
    if (hundredths)
        *hundredths = cs ? *cs : ByMode(mode, 0, 99, *hundredths);
    // "25:00:00" still writes hour 25, and the call returns false.
    return newHour >= 0 && newHour <= 23 && newMinute >= 0 && newMinute <= 59 && newSecond >= 0 && newSecond <= 59;
}

void ParseDateTimeText(std::string_view text, int& month, int& day, int& year, int& hour, int& minute,
                       int& second, int mode, char separator) {
    ParseDateMDY(text, month, day, year, mode);

    std::string timeText;
    const std::size_t blank = text.find(' ');
    // A blank at index 0 or 1 does not count, so " 7/4" gets the made-up time.
    if (blank != std::string_view::npos && blank >= 2) {
        timeText = text.substr(blank + 1);
    } else {
        const bool toEnd = mode == kFillRangeEnd || mode == kFillKeepOutput;
        timeText = toEnd ? "23" : "00";
        timeText += separator;
        timeText += toEnd ? "59" : "00";
        timeText += separator;
        timeText += toEnd ? "59" : "00";
    }
    // The range result is ignored, so an hour of 25 in the text is written as it stands.
    ParseTimeHMS(timeText, hour, minute, second, nullptr, mode, separator, false);
}

void ClampDateTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second) {
    if (year)
        *year = ClampInt(1980, 2037, *year);
    if (month)
        *month = ClampInt(1, 12, *month);
    if (day)
        *day = ClampInt(1, 31, *day);
    if (hour)
        *hour = ClampInt(0, 23, *hour);
    if (minute)
        *minute = ClampInt(0, 59, *minute);
    if (second)
        *second = ClampInt(0, 59, *second);
}
