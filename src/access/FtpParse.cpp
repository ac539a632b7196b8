#include "access/FtpParse.h"

#include <algorithm>
#include <limits>

#include "platform/Clock.h"

#include <cstring>

namespace {

// A name or id this long is no listing line we trust.
constexpr int kMaxText = 299;
constexpr std::int64_t kGuessWindowSeconds = 350 * 86400;
constexpr std::int64_t kMaxDateField = 1000000000;

// A date or time field of a line: a digit run longer than any date is cut to a bound within
// which the day arithmetic cannot overflow.
std::int64_t GetDateField(const char* text, int length) {
    return std::min(CFtpParse::GetLong(text, length), kMaxDateField);
}
constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

bool CheckMonth(const char* text, const char* month) {
    for (int i = 0; i < 3; ++i)
        if (text[i] != month[i] && text[i] != month[i] - 32)
            return false;
    return true;
}

bool Take(std::string& into, const char* text, int length) {
    if (length > kMaxText)
        return false;
    into.assign(text, static_cast<std::size_t>(length));
    return true;
}

} // namespace

std::int64_t CFtpParse::GetLong(const char* text, int length) {
    // A server's run of digits too long for 64 bits saturates instead of overflowing.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (int i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

int CFtpParse::GetMonth(const char* text, int length) {
    if (length != 3)
        return -1;
    for (int month = 0; month < 12; ++month)
        if (CheckMonth(text, kMonths[month]))
            return month;
    return -1;
}

std::int64_t CFtpParse::ToTai(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month >= 2) {
        month -= 2;
    } else {
        month += 10;
        --year;
    }
    std::int64_t days = ((day - 1) * 10 + 5 + 306 * month) / 10;
    if (days == 365) {
        year -= 3;
        days = 1460;
    } else {
        days += 365 * (year % 4);
    }
    year /= 4;
    days += 1461 * (year % 25);
    year /= 25;
    if (days == 36524) {
        year -= 3;
        days = 146096;
    } else {
        days += 36524 * (year % 4);
    }
    year /= 4;
    days += 146097 * (year - 5);
    days += 11017;
    return days * 86400;
}

// Our time stamps count from 1970, where the day arithmetic starts too.
void CFtpParse::InitBase() {
    if (!m_bBaseFlag)
        return;
    m_nBase = -ToTai(1970, 0, 1);
    m_bBaseFlag = 0;
}

void CFtpParse::InitNow() {
    InitBase();
    m_nNow = static_cast<std::int64_t>(platform::Clock().Now()) - m_nBase;
    if (!m_bYearFlag)
        return;
    std::int64_t day = m_nNow / 86400;
    if (m_nNow % 86400 < 0)
        --day;
    day -= 11017;
    std::int64_t year = 5 + day / 146097;
    day %= 146097;
    if (day < 0) {
        day += 146097;
        --year;
    }
    year *= 4;
    if (day == 146096) {
        year += 3;
        day = 36524;
    } else {
        year += day / 36524;
        day %= 36524;
    }
    year *= 25;
    year += day / 1461;
    day %= 1461;
    year *= 4;
    if (day == 1460) {
        year += 3;
        day = 365;
    } else {
        year += day / 365;
        day %= 365;
    }
    day *= 10;
    if ((day + 5) / 306 >= 10)
        ++year;
    m_nCurrentYear = year;
    m_bYearFlag = 0;
}

std::int64_t CFtpParse::GuessYear(std::int64_t month, std::int64_t day) {
    InitNow();
    for (std::int64_t year = m_nCurrentYear - 1; year < m_nCurrentYear + 100; ++year) {
        const std::int64_t t = ToTai(year, month, day);
        if (m_nNow - t < kGuessWindowSeconds)
            return t;
    }
    return 0;
}

int CFtpParse::ParseLine(FtpParseResult& result, const char* line, int length) {
    result = FtpParseResult{};
    const int recognised = Parse(result, line, length);
    if (!recognised)
        result = FtpParseResult{};
    return recognised;
}

int CFtpParse::Parse(FtpParseResult& result, const char* line, int length) {
    if (length < 2)
        return 0;
    switch (line[0]) {
    case '+':
        return ParseEplf(result, line, length);
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return ParseUnix(result, line, length);
    default:
        break;
    }
    for (int i = 0; i < length; ++i)
        if (line[i] == ';')
            return ParseVms(result, line, length, i);
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDos(result, line, length);
    return 0;
}

// "+i8388621.48594,m825718503,r,s280,\tdjb.html": facts ended by ',', then a tab and the name.
int CFtpParse::ParseEplf(FtpParseResult& result, const char* line, int length) {
    int fact = 1;
    for (int j = 1; j < length; ++j) {
        if (line[j] == '\t')
            return Take(result.m_strName, line + j + 1, length - j - 1) ? 1 : 0;
        if (line[j] != ',')
            continue;
        const char* rest = line + fact + 1;
        const int restLength = j - fact - 1;
        switch (line[fact]) {
        case '/':
            result.m_bTryCwd = 1;
            break;
        case 'r':
            result.m_bTryRetr = 1;
            break;
        case 's':
            result.m_nSizeType = 1;
            result.m_nSize = GetLong(rest, restLength);
            break;
        case 'm':
            result.m_nTimeType = 1;
            InitBase();
            result.m_tTime = m_nBase + GetLong(rest, restLength);
            break;
        case 'i':
            result.m_nIdType = 1;
            if (!Take(result.m_strId, rest, restLength))
                return 0;
            break;
        default:
            break;
        }
        fact = j + 1;
    }
    return 0;
}

// "-rw-r--r--   1 root other  531 Jan 29 03:26 README" and its cousins.
int CFtpParse::ParseUnix(FtpParseResult& result, const char* line, int length) {
    if (line[0] == 'd')
        result.m_bTryCwd = 1;
    if (line[0] == '-')
        result.m_bTryRetr = 1;
    if (line[0] == 'l')
        result.m_bTryCwd = result.m_bTryRetr = 1;

    int state = 1;
    int field = 0;
    std::int64_t size = 0;
    int month = 0;
    std::int64_t day = 0;
    const char* name = nullptr;
    int nameLength = 0;
    for (int j = 1; j < length; ++j) {
        if (line[j] != ' ' || line[j - 1] == ' ')
            continue;
        const char* text = line + field;
        const int textLength = j - field;
        switch (state) {
        case 1:  // permissions
            state = 2;
            break;
        case 2:  // link count; NetPresenz puts a six-character "folder" here
            state = textLength == 6 && text[0] == 'f' ? 4 : 3;
            break;
        case 3:  // owner
            state = 4;
            break;
        case 4:  // tentative size
            size = GetLong(text, textLength);
            state = 5;
            break;
        case 5:  // the month, else a better tentative size
            month = GetMonth(text, textLength);
            if (month >= 0)
                state = 6;
            else
                size = GetLong(text, textLength);
            break;
        case 6:
            day = GetDateField(text, textLength);
            state = 7;
            break;
        case 7:  // h:mm, hh:mm or the year
            if ((textLength == 4 && text[1] == ':') || (textLength == 5 && text[2] == ':')) {
                const int colon = text[1] == ':' ? 1 : 2;
                const std::int64_t hour = GetDateField(text, colon);
                const std::int64_t minute = GetDateField(text + colon + 1, 2);
                result.m_nTimeType = 2;
                InitBase();
                result.m_tTime = m_nBase + GuessYear(month, day) + hour * 3600 + minute * 60;
            } else if (textLength >= 4) {
                result.m_nTimeType = 3;
                InitBase();
                result.m_tTime = m_nBase + ToTai(GetDateField(text, textLength), month, day);
            } else {
                return 0;
            }
            name = line + j + 1;
            nameLength = length - j - 1;
            state = 8;
            break;
        default:  // the name goes on
            break;
        }
        field = j + 1;
        while (field < length && line[field] == ' ')
            ++field;
    }
    if (state != 8)
        return 0;
    result.m_nSizeType = 1;
    result.m_nSize = size;
    if (line[0] == 'l') {
        for (int i = 0; i + 3 < nameLength; ++i) {
            if (name[i] == ' ' && name[i + 1] == '-' && name[i + 2] == '>' && name[i + 3] == ' ') {
                nameLength = i;
                break;
            }
        }
    }
    // NetWare pads its names with three blanks.
    if ((line[1] == ' ' || line[1] == '[') && nameLength > 3 && name[0] == ' ' && name[1] == ' ' && name[2] == ' ') {
        name += 3;
        nameLength -= 3;
    }
    return Take(result.m_strName, name, nameLength) ? 1 : 0;
}

namespace {

// A walk along a line that has to find its separators: each step fails at the end of the line.
struct LineWalk {
    const char* line;
    int length;
    int at;

    // Moves on while the byte here is (among) or is not one of stops.
    bool Skip(const char* stops, bool among) {
        while ((std::strchr(stops, line[at]) != nullptr && line[at] != '\0') == among)
            if (++at == length)
                return false;
        return true;
    }
    // The field up to the next of stops, then (unless last) past the run of stops after it.
    bool Field(const char* stops, const char*& text, int& textLength, bool last = false) {
        const int from = at;
        if (!Skip(stops, false))
            return false;
        text = line + from;
        textLength = at - from;
        return last || Skip(stops, true);
    }
    // A date or time field.
    bool Number(const char* stops, std::int64_t& value, bool last = false) {
        const char* text = nullptr;
        int textLength = 0;
        if (!Field(stops, text, textLength, last))
            return false;
        value = GetDateField(text, textLength);
        return true;
    }
};

} // namespace

// "DATA.DIR;1   1  12-MAR-2001 10:15 [root,root] (RWE,RWE,RE,RE)"
int CFtpParse::ParseVms(FtpParseResult& result, const char* line, int length, int semicolon) {
    int nameLength = semicolon;
    if (semicolon > 4 && line[semicolon - 4] == '.' && line[semicolon - 3] == 'D' && line[semicolon - 2] == 'I' &&
        line[semicolon - 1] == 'R') {
        nameLength -= 4;
        result.m_bTryCwd = 1;
    } else {
        result.m_bTryRetr = 1;
    }
    if (!Take(result.m_strName, line, nameLength))
        return 0;
    // After the ';': the version, the blocks, then the date and the time.
    LineWalk walk{line, length, semicolon};
    const char* month = nullptr;
    int monthLength = 0;
    std::int64_t day = 0, year = 0, hour = 0, minute = 0;
    if (!walk.Skip(" ", false) || !walk.Skip(" ", true) || !walk.Skip(" ", false) || !walk.Skip(" ", true) ||
        !walk.Number("-", day) || !walk.Field("-", month, monthLength) || !walk.Number(" ", year) ||
        !walk.Number(":", hour) || !walk.Number(": ", minute, true))
        return 0;
    const int monthIndex = GetMonth(month, monthLength);
    if (monthIndex < 0)
        return 0;
    result.m_nTimeType = 2;
    InitBase();
    result.m_tTime = m_nBase + ToTai(year, monthIndex, day) + hour * 3600 + minute * 60;
    return 1;
}

// "04-27-00  09:09PM       <DIR>          licensed" and "07-18-00  10:16AM  589 readme.htm"
int CFtpParse::ParseDos(FtpParseResult& result, const char* line, int length) {
    LineWalk walk{line, length, 0};
    std::int64_t month = 0, day = 0, year = 0, hour = 0, minute = 0;
    if (!walk.Number("-", month) || !walk.Number("-", day) || !walk.Number(" ", year) || !walk.Number(":", hour) ||
        !walk.Number("AP", minute, true))
        return 0;
    --month;
    if (year < 50)
        year += 2000;
    if (year < 1000)
        year += 1900;
    if (hour == 12)
        hour = 0;
    if (line[walk.at] == 'A' && ++walk.at == length)
        return 0;
    if (line[walk.at] == 'P') {
        hour += 12;
        if (++walk.at == length)
            return 0;
    }
    if (line[walk.at] == 'M' && ++walk.at == length)
        return 0;
    if (!walk.Skip(" ", true))
        return 0;
    if (line[walk.at] == '<') {
        result.m_bTryCwd = 1;
        if (!walk.Skip(" ", false))
            return 0;
    } else {
        const char* size = nullptr;
        int sizeLength = 0;
        if (!walk.Field(" ", size, sizeLength, true))
            return 0;
        result.m_nSizeType = 1;
        result.m_nSize = GetLong(size, sizeLength);
        result.m_bTryRetr = 1;
    }
    if (!walk.Skip(" ", true) || !Take(result.m_strName, line + walk.at, length - walk.at))
        return 0;
    result.m_nTimeType = 2;
    InitBase();
    result.m_tTime = m_nBase + ToTai(year, month, day) + hour * 3600 + minute * 60;
    return 1;
}
