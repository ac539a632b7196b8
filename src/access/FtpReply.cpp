#include "access/FtpReply.h"

#include <algorithm>
#include <cstdlib>

namespace {

// take(line, cut) for each line that partialLine + bytes complete, and for a piece the limit cuts.
template <typename Take>
void CutReplyLines(std::string& partialLine, const char* bytes, std::size_t count, Take take) {
    partialLine.append(bytes, count);
    std::size_t start = 0;
    for (std::size_t end; (end = partialLine.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = partialLine.substr(start, end - start);
        line.resize(std::min(line.size(), line.find('\0')));
        take(std::move(line), false);
    }
    partialLine.erase(0, start);
    if (partialLine.size() >= kFtpReplyLineLimit) {
        partialLine.resize(std::min(partialLine.size(), partialLine.find('\0')));
        take(std::move(partialLine), true);
        partialLine.clear();
    }
}

} // namespace

void QueueFtpReplyLines(std::string& partialLine, const char* bytes, std::size_t count, std::deque<std::string>& lines) {
    CutReplyLines(partialLine, bytes, count, [&](std::string line, bool) { lines.push_back(std::move(line)); });
}

void QueueFtpReplyLines(std::string& partialLine, const char* bytes, std::size_t count, std::deque<FtpReplyLine>& lines) {
    CutReplyLines(partialLine, bytes, count,
                  [&](std::string line, bool cut) { lines.push_back(FtpReplyLine{std::move(line), cut}); });
}

int FtpReplyCode(const std::string& line) { return std::atoi(line.c_str()); }

int FtpReplyClass(const std::string& line) { return line.empty() ? 0 : line[0] - '0'; }

bool OpensMultiLineReply(const std::string& line) { return line.size() >= 4 && line[3] == '-'; }

bool ClosesMultiLineReply(const std::string& line, int code) {
    return line.size() >= 4 && line[3] == ' ' && FtpReplyCode(line) == code;
}

bool ReadPassivePort(const std::string& reply, std::uint16_t& port) {
    const std::size_t open = reply.find('(');
    const std::size_t close = reply.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::string numbers = reply.substr(open + 1, close - open - 1);
    const std::size_t last = numbers.rfind(',');
    if (last == std::string::npos)
        return false;
    const int low = std::atoi(numbers.c_str() + last + 1);
    numbers.erase(last);
    const std::size_t before = numbers.rfind(',');
    if (before == std::string::npos)
        return false;
    const int high = std::atoi(numbers.c_str() + before + 1);
    // Unsigned: a server's huge number wraps as the 16-bit port does, and never overflows.
    port = static_cast<std::uint16_t>(static_cast<unsigned>(high) * 256u + static_cast<unsigned>(low));
    return true;
}

namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

} // namespace

bool ReadMdtmTime(const std::string& reply, std::int64_t& seconds, std::int32_t& nanoseconds) {
    std::string text = reply;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    constexpr std::size_t kStart = 4;  // after "213 "
    constexpr std::size_t kDigits = 14;
    if (text.size() < kStart + kDigits || text.compare(0, kStart, "213 ") != 0)
        return false;
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    for (std::size_t i = kStart; i < kStart + kDigits; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int year = number(kStart, 4);
    const int month = number(kStart + 4, 2);
    const int day = number(kStart + 6, 2);
    const int hour = number(kStart + 8, 2);
    const int minute = number(kStart + 10, 2);
    const int second = number(kStart + 12, 2);
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60 ||
        day > kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0))
        return false;
    std::int32_t fraction = 0;
    std::size_t at = kStart + kDigits;
    if (at < text.size()) {
        if (text[at] != '.' || at + 1 == text.size())
            return false;
        std::int32_t scale = 100000000;
        for (++at; at < text.size(); ++at) {
            if (text[at] < '0' || text[at] > '9')
                return false;
            fraction += (text[at] - '0') * scale;  // digits past nanoseconds add nothing
            scale /= 10;
        }
    }
    seconds = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second;
    nanoseconds = fraction;
    return true;
}
