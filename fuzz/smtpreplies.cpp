// The SMTP client's reply reading on any bytes a server could send, in pieces of any size: a
// reply that comes out has one code from 200 to 599 and no more lines than allowed, what it
// consumed is gone from the buffer, and an EHLO reply's offers can be read.
#include "FuzzSupport.h"

#include "platform/Socket.h"
#include "platform/SmtpClient.h"
#include "platform/SmtpReply.h"

#include <algorithm>

namespace smtp = platform::smtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t piece = 1 + input.Byte() % 64;
    const std::string_view bytes = input.Rest();

    std::string received;
    smtp::Reply reply;
    std::size_t given = 0;
    for (;;) {
        const std::size_t before = received.size();
        const int status = smtp::TakeReplyLines(received, reply);
        FUZZ_CHECK(received.size() <= before);
        if (status == smtp::kBadReply)
            break;  // the client ends the session here
        if (status == platform::net::kOk) {
            FUZZ_CHECK(reply.code >= 200 && reply.code <= 599);
            FUZZ_CHECK(!reply.lines.empty() && reply.lines.size() <= 200);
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
