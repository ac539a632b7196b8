// The FTP listing parser, two ways over the same input:
// - as any listing: each line parsed on its own; a recognised line names something that stands in
//   the line, and its fields stay in range;
// - as entries to list: each record makes one line in a form servers write (UNIX ls -l with a year
//   or a time, NetPresenz, a link; MS-DOS with a 12- or 24-hour clock; EPLF; VMS) from a kind, a
//   name, a size and a time, and the parsed line gives back that name, size, time and kind. A UNIX
//   time without a year lies in the year that puts it less than 350 days before now; the first two
//   bytes of the input choose now.
// A record: a form byte, the size (8 bytes), the date and time (5 bytes), the name up to a zero byte.
#include "FuzzSupport.h"

#include "access/FtpParse.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Seconds from 1970 to the midnight (UTC) that starts a day; month 1 to 12.
std::int64_t MidnightOf(std::int64_t year, int month, int day) {
    std::tm date{};
    date.tm_year = static_cast<int>(year - 1900);
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return static_cast<std::int64_t>(timegm(&date));
}

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// What a line lists, and what the parser must give back.
struct Listed {
    std::string line;
    std::string name;
    bool folder = false;
    bool link = false;
    bool sized = false;
    std::int64_t size = 0;
    int timeType = 0;
    std::int64_t time = 0;
};

struct Fields {
    std::uint8_t form = 0;
    std::int64_t size = 0;
    std::int64_t year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    std::string name;

    std::int64_t Midnight() const { return MidnightOf(year, month, day); }
    std::int64_t Time() const { return Midnight() + hour * 3600 + minute * 60; }
};

Fields ReadFields(fuzz::Input& input, std::int64_t firstYear, std::int64_t years) {
    Fields f;
    f.form = input.Byte();
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size = size << 8 | input.Byte();
    f.size = static_cast<std::int64_t>(size >> 1);
    f.year = firstYear + input.Byte() % years;
    f.month = 1 + input.Byte() % 12;
    f.day = 1 + input.Byte() % DaysInMonth(f.year, f.month);
    f.hour = input.Byte() % 24;
    f.minute = input.Byte() % 60;
    f.name = std::string(input.Until('\0')).substr(0, 299);
    return f;
}

std::string Printed(const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The year a UNIX line's month and day fall in when it gives a time and no year.
std::int64_t GuessedYear(const Fields& f, std::int64_t now) {
    std::tm today{};
    const std::time_t at = static_cast<std::time_t>(now);
    gmtime_r(&at, &today);
    for (std::int64_t year = today.tm_year + 1900 - 1;; ++year) {
        Fields in = f;
        in.year = year;
        if (now - in.Midnight() < 350 * 86400)
            return year;
    }
}

Listed Unix(Fields f, std::int64_t now) {
    Listed listed;
    const int variant = (f.form >> 2) % 4;  // a file, a folder, a link, a NetPresenz folder
    const bool withYear = (f.form & 0x10) != 0;
    listed.folder = variant == 1 || variant == 3;
    listed.link = variant == 2;
    listed.sized = true;
    listed.size = f.size;
    if (!withYear) {
        // 29 February may have no day in the year guessed for it: no such line.
        if (f.month == 2 && f.day == 29)
            f.day = 28;
        f.year = GuessedYear(f, now);
    }
    const std::string date = std::string(kMonths[f.month - 1]) + Printed(" %2d ", f.day) +
                             (withYear ? Printed(" %lld", static_cast<long long>(f.year))
                                       : Printed("%02d:%02d", f.hour, f.minute));
    listed.timeType = withYear ? 3 : 2;
    listed.time = withYear ? f.Midnight() : f.Time();
    listed.name = f.name;
    const std::string size = std::to_string(f.size);
    switch (variant) {
    case 0: listed.line = "-rw-r--r--   1 owner    group  " + size + " " + date + " " + f.name; break;
    case 1: listed.line = "drwxr-xr-x   2 owner " + size + " " + date + " " + f.name; break;
    case 2: {
        // The name ends where " -> " first stands: the target is not part of it.
        const std::string named = f.name + " -> target";
        listed.name = named.substr(0, named.find(" -> "));
        listed.line = "lrwxrwxrwx   1 owner    group  " + size + " " + date + " " + named;
        break;
    }
    default: listed.line = "drwxrwxr-x               folder        " + size + " " + date + " " + f.name; break;
    }
    return listed;
}

// The clock is the 12-hour one with AM or PM, as servers write this form.
Listed Dos(Fields f) {
    Listed listed;
    listed.folder = (f.form & 0x04) != 0;
    const bool fourDigitYear = (f.form & 0x10) != 0;
    // Two digits stand for 1950 to 2049.
    if (!fourDigitYear) {
        f.year = 1950 + (f.year - 1950) % 100;
        f.day = std::min(f.day, DaysInMonth(f.year, f.month));
    }
    const std::string year = fourDigitYear ? std::to_string(f.year) : Printed("%02d", static_cast<int>(f.year % 100));
    const std::string clock = Printed("%02d:%02d%s", f.hour % 12 == 0 ? 12 : f.hour % 12, f.minute, f.hour < 12 ? "AM" : "PM");
    // A name starts at its first byte that is not a blank; a ';' would make it a VMS line.
    listed.name = f.name.substr(f.name.find_first_not_of(' ') == std::string::npos ? f.name.size() : f.name.find_first_not_of(' '));
    listed.name = listed.name.substr(0, listed.name.find(';'));
    if (listed.name.empty())
        listed.name = "x";
    listed.sized = !listed.folder;
    listed.size = listed.sized ? f.size : 0;
    listed.timeType = 2;
    listed.time = f.Time();
    listed.line = Printed("%02d-%02d-", f.month, f.day) + year + "  " + clock + "       " +
                  (listed.folder ? std::string("<DIR>         ") : std::to_string(f.size)) + " " + listed.name;
    return listed;
}

Listed Eplf(const Fields& f) {
    Listed listed;
    listed.folder = (f.form & 0x04) != 0;
    listed.sized = (f.form & 0x08) != 0;
    const bool timed = (f.form & 0x10) != 0;
    listed.size = listed.sized ? f.size : 0;
    listed.timeType = timed ? 1 : 0;
    listed.time = timed ? f.Time() + f.size % 60 : 0;
    listed.name = f.name;
    listed.line = "+i8388621.48594," + (timed ? "m" + std::to_string(listed.time) + "," : std::string()) +
                  (listed.folder ? "/," : "r,") + (listed.sized ? "s" + std::to_string(f.size) + "," : std::string()) +
                  "\t" + f.name;
    return listed;
}

Listed Vms(const Fields& f) {
    Listed listed;
    listed.folder = (f.form & 0x04) != 0;
    std::string name = f.name.substr(0, std::min<std::size_t>(f.name.find(';'), 290));
    // The first byte must not make it a line of another form, and only a folder's name ends in ".DIR".
    if (name.empty() || std::string("+bcdlps-").find(name[0]) != std::string::npos)
        name.insert(0, "V");
    if (name.ends_with(".DIR"))
        name += "_";
    listed.name = name;
    listed.timeType = 2;
    listed.time = f.Time();
    std::string month = kMonths[f.month - 1];
    if (f.form & 0x08)
        for (char& c : month)
            c = static_cast<char>(c >= 'a' ? c - 32 : c);
    listed.line = name + (listed.folder ? ".DIR" : "") + ";1   1  " + Printed("%d-", f.day) + month +
                  Printed("-%lld %02d:%02d", static_cast<long long>(f.year), f.hour, f.minute) +
                  " [root,root] (RWE,RWE,RE,RE)";
    return listed;
}

void CheckAnyLine(const std::string& line) {
    CFtpParse parser;
    FtpParseResult result;
    if (parser.ParseLine(result, line.data(), static_cast<int>(line.size())) == 0)
        return;
    FUZZ_CHECK(line.find(result.m_strName) != std::string::npos);
    FUZZ_CHECK(result.m_nSizeType == 0 || result.m_nSizeType == 1);
    FUZZ_CHECK(result.m_nTimeType >= 0 && result.m_nTimeType <= 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any time from 1971 to 2087 as now, for the year a UNIX time lies in.
    const std::uint32_t hours = (size > 0 ? data[0] : 0) * 4000u + (size > 1 ? data[1] : 0) * 16u;
    const std::int64_t now = 31536000 + static_cast<std::int64_t>(hours) * 3600;
    platform::ManualClock clock(static_cast<std::time_t>(now));
    platform::ScopedClock useClock(clock);

    fuzz::Input lines(data, size);
    while (!lines.Empty())
        CheckAnyLine(std::string(lines.Until('\n')));

    fuzz::Input records(data, size);
    while (!records.Empty()) {
        Fields f = ReadFields(records, 1970, 130);
        Listed listed;
        switch (f.form % 4) {
        case 0: listed = Unix(f, now); break;
        case 1: listed = Dos(f); break;
        case 2: listed = Eplf(f); break;
        default: listed = Vms(f); break;
        }
        CFtpParse parser;
        FtpParseResult result;
        FUZZ_CHECK(parser.ParseLine(result, listed.line.data(), static_cast<int>(listed.line.size())) == 1);
        FUZZ_CHECK(result.m_strName == listed.name);
        FUZZ_CHECK(result.m_nSizeType == (listed.sized ? 1 : 0) && result.m_nSize == listed.size);
        FUZZ_CHECK(result.m_nTimeType == listed.timeType && result.m_tTime == listed.time);
        FUZZ_CHECK(result.m_bTryCwd == (listed.folder || listed.link ? 1 : 0));
        FUZZ_CHECK(result.m_bTryRetr == (listed.folder ? 0 : 1));
    }
    return 0;
}
