// The SMTP client's reply reading on any bytes a server could send, in pieces of any size: a
// reply that comes out has one code from 200 to 599 and no more lines than allowed, what it
// consumed is gone from the buffer and is whole lines, each the reply's code, '-' (' ' or nothing
// on the last) and the text the reply gives for it, and an EHLO reply's offers can be read.
#include "FuzzSupport.h"

#include "platform/Socket.h"
#include "platform/SmtpClient.h"
#include "platform/SmtpReply.h"

#include <algorithm>

namespace smtp = platform::smtp;

namespace {

// The bytes a reply was taken from, line for line against its code and texts.
bool ReplyOfBytes(const smtp::Reply& reply, std::string_view bytes) {
    const std::string code = std::to_string(reply.code);
    for (std::size_t i = 0; i < reply.lines.size(); ++i) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos)
            return false;
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool last = i + 1 == reply.lines.size();
        const bool bare = last && reply.lines[i].empty() && line == code;
        if (!bare && line != code + (last ? " " : "-") + reply.lines[i])
            return false;
    }
    return bytes.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t piece = 1 + input.Byte() % 64;
    const std::string_view bytes = input.Rest();

    std::string received;
    smtp::Reply reply;
    std::string taken;  // the bytes of the reply so far
    std::size_t given = 0;
    for (;;) {
        const std::string before = received;
        const int status = smtp::TakeReplyLines(received, reply);
        FUZZ_CHECK(received.size() <= before.size() &&
                   before.compare(before.size() - received.size(), received.size(), received) == 0);
        taken += before.substr(0, before.size() - received.size());
        if (status == smtp::kBadReply)
            break;  // the client ends the session here
        if (status == platform::net::kOk) {
            FUZZ_CHECK(reply.code >= 200 && reply.code <= 599);
            FUZZ_CHECK(!reply.lines.empty() && reply.lines.size() <= 200);
            FUZZ_CHECK(ReplyOfBytes(reply, taken));
            taken.clear();
            const smtp::Capabilities caps = smtp::ParseCapabilities(reply);
            // The greeting line itself never offers anything.
            if (reply.lines.size() == 1)
                FUZZ_CHECK(!caps.startTls && !caps.authPlain && !caps.authLogin && !caps.eightBitMime);
            reply = smtp::Reply{};
            continue;
        }
        FUZZ_CHECK(status == smtp::kReplyIncomplete);
        FUZZ_CHECK(received.find('\n') == std::string::npos);
        if (given == bytes.size())
            break;
        const std::size_t count = std::min(piece, bytes.size() - given);
        received.append(bytes.substr(given, count));
        given += count;
    }
    return 0;
}
