#include "access/FtpReply.h"

#include <algorithm>
#include <cstdlib>

void QueueFtpReplyLines(std::string& partialLine, const char* bytes, std::size_t count, std::deque<std::string>& lines) {
    partialLine.append(bytes, count);
    std::size_t start = 0;
    for (std::size_t end; (end = partialLine.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = partialLine.substr(start, end - start);
        line.resize(std::min(line.size(), line.find('\0')));
        lines.push_back(std::move(line));
    }
    partialLine.erase(0, start);
    if (partialLine.size() >= kFtpReplyLineLimit) {
        partialLine.resize(std::min(partialLine.size(), partialLine.find('\0')));
        lines.push_back(std::move(partialLine));
        partialLine.clear();
    }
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
