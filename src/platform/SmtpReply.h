#pragma once
// What the SMTP client makes of a server's reply bytes, with no socket in sight.
#include <string>
#include <vector>

namespace platform::smtp {

struct Reply {
    int code = 0;
    std::vector<std::string> lines;  // the text after each line's code and separator
};

// What an EHLO reply offers that we use.
struct Capabilities {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool eightBitMime = false;
};

// TakeReplyLines found the reply unfinished: more bytes are needed.
constexpr int kReplyIncomplete = 0;

// Moves the whole lines at the front of received into reply (begun empty, and kept between calls
// while more bytes come): net::kOk once its last line is in, kReplyIncomplete when the bytes end
// first, smtp::kBadReply for what is no SMTP reply, a runaway line or too many lines.
int TakeReplyLines(std::string& received, Reply& reply);

Capabilities ParseCapabilities(const Reply& reply);

} // namespace platform::smtp
