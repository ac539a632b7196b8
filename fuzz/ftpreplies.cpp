// The FTP client's reply reading on any bytes a server could send, in pieces of any size: lines
// come out without line feeds or zero bytes and never longer than the limit, each byte but those
// goes to exactly one line, and every whole reply's class and passive port can be read. An MDTM
// time read from a reply names the date and clock time its digits say.
#include "FuzzSupport.h"

#include "access/FtpReply.h"

#include <algorithm>
#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    // The first byte says how big the reads are, as a socket may hand them over.
    const std::size_t piece = 1 + input.Byte() % 64;
    const std::string_view bytes = input.Rest();

    std::string partial;
    std::deque<std::string> lines;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const std::size_t count = std::min(piece, bytes.size() - taken);
        QueueFtpReplyLines(partial, bytes.data() + taken, count, lines);
        taken += count;
        FUZZ_CHECK(partial.size() < kFtpReplyLineLimit);
    }
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        FUZZ_CHECK(line.find('\0') == std::string::npos);
        FUZZ_CHECK(line.size() <= kFtpReplyLineLimit + 64);
    }
    // Zero bytes aside (they cut their line), nothing is lost or made up.
    if (bytes.find('\0') == std::string_view::npos) {
        std::string joined;
        for (const std::string& line : lines)
            joined += line;
        joined += partial;
        std::string expected(bytes);
        std::erase(expected, '\n');
        FUZZ_CHECK(joined == expected);
    }

    // Whole replies as the client takes them off the queue.
    while (!lines.empty()) {
        std::string reply = std::move(lines.front());
        lines.pop_front();
        if (OpensMultiLineReply(reply)) {
            const int code = FtpReplyCode(reply);
            while (!lines.empty() && !ClosesMultiLineReply(lines.front(), code))
                lines.pop_front();
            if (lines.empty())
                break;
            reply = std::move(lines.front());
            lines.pop_front();
        }
        const int replyClass = FtpReplyClass(reply);
        FUZZ_CHECK(reply.empty() ? replyClass == 0 : replyClass == reply[0] - '0');
        std::uint16_t port = 0;
        if (ReadPassivePort(reply, port))
            FUZZ_CHECK(reply.find('(') < reply.find(')'));
        std::int64_t seconds = 0;
        std::int32_t nanoseconds = 0;
        if (ReadMdtmTime(reply, seconds, nanoseconds)) {
            FUZZ_CHECK(reply.rfind("213 ", 0) == 0 && nanoseconds >= 0 && nanoseconds < 1000000000);
            const std::string digits = reply.substr(4, 14);
            // A leap second reads as the first second of the next minute.
            if (digits.compare(12, 2, "60") != 0) {
                const auto time = static_cast<std::time_t>(seconds);
                std::tm parts{};
                FUZZ_CHECK(::gmtime_r(&time, &parts) != nullptr);
                char shown[64];
                std::snprintf(shown, sizeof shown, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                              parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
                FUZZ_CHECK(digits == shown);
            }
        }
    }
    return 0;
}
