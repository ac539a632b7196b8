#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// How a parser fills a part missing from its text: the start of the part's range, its end, or the
// value already in the output (the caller presets the outputs).
inline constexpr int kFillRangeStart = 0;
inline constexpr int kFillRangeEnd = 1;
inline constexpr int kFillKeepOutput = 2;

// "MM/DD/YYYY hh:mm:ss" of t in local time; "00/00/0000 -1:-1:-1" when t has no local time.
std::string FormatDateTimeMDY(std::int64_t t);

// Month/day/year from the first 30 characters of text, such as "7/4/13". Years below 100 are
// 20xx; years are kept within 1980..2037 (see the fill mode for years past 2037).
void ParseDateMDY(std::string_view text, int& month, int& day, int& year, int mode);

// hour, minute and second from the first 30 characters, as many parts as the text holds
// separators, each at most two digits; then hundredths after a '.'. hundredths may be null.
// False when the time is out of range; the outputs are written either way.
bool ParseTimeHMS(std::string_view text, int& hour, int& minute, int& second, int* hundredths, int mode,
                  char separator, bool clampMinutes);

// A date, then the time behind its first blank (00:00:00 or 23:59:59 by mode when there is none).
void ParseDateTimeText(std::string_view text, int& month, int& day, int& year, int& hour, int& minute,
                       int& second, int mode, char separator);

// Keeps each given field within year 1980..2037, month 1..12, day 1..31, hour 0..23, minute and
// second 0..59; null fields are skipped.
void ClampDateTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second);
