#pragma once
// What the FTP client makes of a server's reply bytes, with no socket in sight: lines, whole
// replies, their class and the passive port.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// A reply line this long goes in as it stands, so a server cannot make one grow without end.
inline constexpr std::size_t kFtpReplyLineLimit = 9999;

// Whole lines of partialLine + bytes go to lines, each without its line feed but with a carriage
// return before it and cut at a zero byte; the rest stays in partialLine for the next bytes.
void QueueFtpReplyLines(std::string& partialLine, const char* bytes, std::size_t count, std::deque<std::string>& lines);

// A line as the client takes it: `cut` when it is only the first kFtpReplyLineLimit bytes of a
// longer one, which is no reply at all.
struct FtpReplyLine {
    std::string text;
    bool cut = false;
};
void QueueFtpReplyLines(std::string& partialLine, const char* bytes, std::size_t count, std::deque<FtpReplyLine>& lines);

// The number a line starts with, read as a decimal conversion reads it.
int FtpReplyCode(const std::string& line);
// The first digit's value; 0 for an empty line.
int FtpReplyClass(const std::string& line);
// "123-..." starts a reply of several lines, which "123 ..." ends.
bool OpensMultiLineReply(const std::string& line);
bool ClosesMultiLineReply(const std::string& line, int code);

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the port, p1 times 256 plus p2 in 16 bits.
// False without the parentheses or the two commas the port needs.
bool ReadPassivePort(const std::string& reply, std::uint16_t& port);

// "213 YYYYMMDDhhmmss[.fff...]", a file's last-write time in UTC as MDTM answers: the seconds since
// 1970 and the fraction's nanoseconds. False for any other form or an impossible date or time.
bool ReadMdtmTime(const std::string& reply, std::int64_t& seconds, std::int32_t& nanoseconds);
