/*
 * Speaks SMTP over a TcpStream. SmtpClient owns at most one Session, which buffers received text,
 * cuts replies out of it with TakeReplyLines and keeps the last whole reply for error text.
 * Connect comes first: it reads the greeting, runs EHLO or HELO, and runs STARTTLS with a fresh
 * EHLO when offered. Login and Send then exchange commands through the session. Fail drops the
 * session when the connection fails, but a server's refusal keeps it, and Failed records the step
 * and the reason in words.
 */
#include "platform/SmtpClient.h"

#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/SmtpReply.h"
#include "platform/Socket.h"
#include "platform/TcpStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <vector>

namespace platform {

namespace {

using namespace smtp;

// A reply longer than this is not one a mail server sends.
constexpr std::size_t kMaxReplyLine = 4096;
// Caps the lines of one multi-line reply, so a server that never sends a closing space line cannot
// grow it without bound.
constexpr int kMaxReplyLines = 200;
// Text lines of a mail may hold 998 bytes before their CR LF.
constexpr std::size_t kMaxMailLine = 998;

std::uint64_t NowMs() { return Clock().MonotonicMs(); }

// Minus a server's reply code (200 to 599), not one of our own small failure codes.
bool IsRefusal(int status) { return status <= -200; }
std::uint64_t DeadlineIn(std::uint64_t ms) { return NowMs() + ms; }

// Our own address as the name we greet with: always well-formed, whatever the machine is called.
std::string AddressLiteral(const Socket& socket) {
    const sockaddr_storage address = socket.LocalAddress();
    // Kept as the name when the local address is neither IPv4 nor IPv6.
    char text[INET6_ADDRSTRLEN] = "127.0.0.1";
    if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
        // For example, ::1 becomes [IPv6:::1], the address-literal form for IPv6.
        return std::string("[IPv6:") + text + "]";
    }
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    return std::string("[") + text + "]";
}

std::string Base64(const std::string& bytes) {
    // Four characters for each three bytes, rounded up, plus room for the NUL that EVP_EncodeBlock
    // writes; 5 bytes give 4*((5+2)/3)+1 = 9.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // Drops that NUL; a negative length gives an empty string.
    encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return encoded;
}

// Removes every CR and LF, so a value cannot open a new header line or command.
std::string WithoutLineBreaks(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), [](char c) { return c != '\r' && c != '\n'; });
    return kept;
}

// The bare address for MAIL FROM and RCPT TO: what stands in angle brackets, if anything does.
std::string EnvelopeAddress(const std::string& text) {
    std::string address = WithoutLineBreaks(text);
    const std::size_t open = address.find('<');
    const std::size_t close = open == std::string::npos ? std::string::npos : address.find('>', open);
    if (close != std::string::npos)
        address = address.substr(open + 1, close - open - 1);
    // Spaces and tabs at both ends are trimmed; text of blanks alone gives an empty address, sent
    // as <>.
    const std::size_t first = address.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return address.substr(first, address.find_last_not_of(" \t") - first + 1);
}

// A status in words; a refusal with the server's reply.
std::string ReasonOf(int status, int error, const Reply& reply) {
    if (IsRefusal(status)) {
        // Only the first reply line is quoted, e.g. "the server answered 550 mailbox unavailable".
        std::string text = "the server answered " + std::to_string(-status);
        if (!reply.lines.empty() && !reply.lines.front().empty())
            text += " " + reply.lines.front();
        return text;
    }
    switch (status) {
    case kNotConnected: return "no connection to the server";
    case kLookupFailed: return "the server's name cannot be looked up";
    case kConnectFailed:
        // error is the errno saved at connect; 0 falls back to the generic words.
        return error != 0 ? ErrorText(error) : std::string("the server cannot be reached");
    case kTimedOut: return "the server did not answer within " + std::to_string(SmtpClient::kTimeoutMs / 1000) + " seconds";
    case kConnectionLost: return "the connection was lost";
    case kTlsFailed: return "the TLS handshake failed, or the server's certificate is not trusted";
    case kBadReply: return "the server's reply is not SMTP";
    case kNoLogonMethod: return "the server offers no logon (neither AUTH PLAIN nor AUTH LOGIN)";
    case kCancelled: return "called off";
    case kNoTlsForLogon: return "no logon without TLS to a server on another machine";
    default: return "failure " + std::to_string(status);
    }
}

// Decides whether MAIL FROM asks for BODY=8BITMIME.
bool HasEightBitBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The body as DATA lines: CR LF, a lone CR and a lone LF all end a line; a line too long for
// mail is broken; a line that starts with '.' gets another in front.
void AppendBody(std::string& data, const std::string& body) {
    // Trace for "a\r\n.b\rc": "a\r\n", then "..b\r\n", then "c\r\n". A final line end adds no
    // empty line, and an empty body adds nothing before the closing dot.
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = body.size();
        // The do-while also emits a line when at == end, so an empty line in the body survives as
        // a bare CR LF.
        do {
            const bool dot = at < end && body[at] == '.';
            // A stuffed piece takes one byte less to stay within 998. A 2000-byte line without
            // dots leaves as 998, 998 and 4 bytes, and each piece is stuffed on its own.
            const std::size_t piece = std::min(end - at, kMaxMailLine - (dot ? 1 : 0));
            if (dot)
                data += '.';
            data.append(body, at, piece);
            data += "\r\n";
            at += piece;
        } while (at < end);
        // CR LF is skipped as one line end; a lone CR or LF is skipped as one.
        if (at < body.size() && body[at] == '\r' && at + 1 < body.size() && body[at + 1] == '\n')
            ++at;
        if (at < body.size())
            ++at;
    }
}

std::string MessageData(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& body) {
    std::string data;
    data.reserve(body.size() + body.size() / 32 + 512);
    // Local time with its numeric offset from UTC (%z).
    data += "Date: " + FormatTimeC("%a, %d %b %Y %H:%M:%S %z", LocalTime(Clock().Now())) + "\r\n";
    data += "From: " + WithoutLineBreaks(from) + "\r\n";
    data += "To: " + WithoutLineBreaks(to) + "\r\n";
    data += "Subject: " + WithoutLineBreaks(subject) + "\r\n";
    data += "MIME-Version: 1.0\r\n";
    // The charset is only declared; the body's bytes go out as given, 8-bit ones included.
    data += "Content-Type: text/plain; charset=windows-1252\r\n";
    data += "Content-Transfer-Encoding: 8bit\r\n";
    data += "\r\n";
    AppendBody(data, body);
    // The lone dot ends DATA; AppendBody ended every line with CR LF, so the dot stands on its own
    // line.
    data += ".\r\n";
    return data;
}

} // namespace

// Takes whole lines out of received, leaving a partial line buffered; kReplyIncomplete asks for
// more bytes. "250-mail\r\n250 OK\r\n" gives code 250, lines "mail" and "OK", and kOk at the line
// with the space.
int smtp::TakeReplyLines(std::string& received, Reply& reply) {
    for (;;) {
        const std::size_t end = received.find('\n');
        if (end == std::string::npos)
            return received.size() > kMaxReplyLine ? kBadReply : kReplyIncomplete;
        std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each line needs three digits, the first 2 to 5, followed by nothing, a space or a
        // hyphen.
        if (line.size() > kMaxReplyLine || line.size() < 3 || line[0] < '2' || line[0] > '5' ||
            !std::all_of(line.begin() + 1, line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) ||
            (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return kBadReply;
        const int code = std::stoi(line.substr(0, 3));
        // Every line of one reply must carry the first line's code.
        if ((reply.code != 0 && code != reply.code) || static_cast<int>(reply.lines.size()) >= kMaxReplyLines)
            return kBadReply;
        reply.code = code;
        // The text after the separator; a bare "250" gives an empty line.
        reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
        if (line.size() == 3 || line[3] == ' ')
            return kOk;
    }
}

smtp::Capabilities smtp::ParseCapabilities(const Reply& reply) {
    Capabilities caps;
    // Starts at 1 because the first EHLO line is the greeting. '=' becomes a space, so
    // "AUTH=LOGIN" reads like "AUTH LOGIN".
    for (std::size_t i = 1; i < reply.lines.size(); ++i) {
        std::string line = reply.lines[i];
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::toupper(c); });
        for (char& c : line)
            if (c == '=')
                c = ' ';
        const std::string keyword = line.substr(0, line.find(' '));
        if (keyword == "STARTTLS")
            caps.startTls = true;
        else if (keyword == "8BITMIME")
            caps.eightBitMime = true;
        else if (keyword == "AUTH") {
            // The padding makes " PLAIN " match only a whole mechanism name; "AUTH PLAIN LOGIN"
            // sets both flags.
            const std::string mechanisms = " " + line.substr(4) + " ";
            caps.authPlain = caps.authPlain || mechanisms.find(" PLAIN ") != std::string::npos;
            caps.authLogin = caps.authLogin || mechanisms.find(" LOGIN ") != std::string::npos;
        }
    }
    return caps;
}

// Lives from the TCP connect until the session ends; the stream gets the cancel flag, so its waits
// can end early.
struct SmtpClient::Session {
    Session(Socket connected, const std::atomic<bool>& cancel)
        : stream(std::move(connected), SmtpClient::kTimeoutMs, &cancel) {}

    TcpStream stream;
    std::string received;  // plain text not yet taken as a reply
    Reply last;            // the last whole reply, for the words of a refusal
    Capabilities caps;
    bool tls = false;

    int Write(const std::string& data) { return stream.Write(data); }

    // One whole reply, single or multi-line, within the reply time-out.
    int ReadReply(Reply& reply) {
        // Cleared so that TakeReplyLines starts a fresh code check.
        reply = Reply{};
        // One deadline covers the whole reply, however many reads it takes.
        const std::uint64_t deadline = DeadlineIn(SmtpClient::kTimeoutMs);
        for (;;) {
            if (const int status = TakeReplyLines(received, reply); status != kReplyIncomplete) {
                // Only a whole reply is kept, for ReasonOf.
                if (status == kOk)
                    last = reply;
                return status;
            }
            if (const int status = stream.ReceiveSome(received, deadline); status != kOk)
                return status;
        }
    }

    int Exchange(const std::string& command, Reply& reply) {
        if (const int status = Write(command + "\r\n"); status != kOk)
            return status;
        return ReadReply(reply);
    }

    // EHLO, and HELO when the server does not know EHLO. A refusal is minus its code.
    int Hello() {
        const std::string name = AddressLiteral(stream.Connection());
        Reply reply;
        if (const int status = Exchange("EHLO " + name, reply); status != kOk)
            return status;
        // Any answer but 250 falls back to HELO, which brings no extensions, so the capabilities
        // are cleared.
        if (reply.code == 250) {
            caps = ParseCapabilities(reply);
            return kOk;
        }
        caps = Capabilities{};
        if (const int status = Exchange("HELO " + name, reply); status != kOk)
            return status;
        return reply.code == 250 ? kOk : -reply.code;
    }

    int StartTls(const std::string& host, const std::string& caFile) {
        Reply reply;
        if (const int status = Exchange("STARTTLS", reply); status != kOk)
            return status;
        if (reply.code != 220)
            return -reply.code;
        // Anything the server sent before the handshake could be a stranger's words put in front
        // of the encrypted session.
        if (!received.empty())
            return kTlsFailed;

        if (const int status = stream.StartTls(host, caFile, DeadlineIn(SmtpClient::kTimeoutMs)); status != kOk)
            return status;
        tls = true;
        // EHLO is repeated inside TLS, and its capabilities replace those learned in clear.
        return Hello();
    }

    int Quit() {
        Reply reply;
        const int status = Exchange("QUIT", reply);
        // EndTls runs only when QUIT got an answer.
        if (status == kOk)
            stream.EndTls();
        return status;
    }
};

bool LogonInClearAllowed(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
    if (peer.ss_family != AF_INET6)
        return false;
    const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
}

SmtpClient::SmtpClient() = default;
SmtpClient::~SmtpClient() = default;

int SmtpClient::Fail(int status) {
    // Statuses of 0 and above, and refusals, leave the session as it is.
    if (status < 0 && !IsRefusal(status))
        m_session.reset();
    return status;
}

int SmtpClient::Failed(const std::string& step, int status) {
    // In Fail(Failed(...)) this runs first, so the session's last reply can still be quoted.
    m_failure = step + ": " + ReasonOf(status, 0, m_session ? m_session->last : Reply{});
    return status;
}

int SmtpClient::Connect(const std::string& host, std::uint16_t port) {
    // Ends any previous session, with QUIT if it is sound.
    Quit();
    m_failure.clear();
    const std::string server = host + " port " + std::to_string(port);
    Socket connected;
    // Cleared so that a failure which sets no errno shows the generic words instead of a stale
    // error.
    errno = 0;
    int status = ConnectStream(host, port, DeadlineIn(kTimeoutMs), connected, &m_cancel);
    if (status != kOk) {
        m_failure = "connect to " + server + ": " + ReasonOf(status, errno, Reply{});
        return status;
    }
    // Created before the greeting so its reader can be used; every failure below resets it.
    m_session = std::make_unique<Session>(std::move(connected), m_cancel);

    std::string step = "greeting of " + server;
    Reply greeting;
    status = m_session->ReadReply(greeting);
    if (status == kOk && greeting.code != 220)
        status = -greeting.code;
    if (status == kOk) {
        step = "EHLO to " + server;
        status = m_session->Hello();
    }
    // STARTTLS runs whenever offered; a server that does not offer it stays in clear.
    if (status == kOk && m_session->caps.startTls) {
        step = "STARTTLS with " + server;
        status = m_session->StartTls(host, m_caFile);
    }
    if (status == kOk)
        return kOk;
    Failed(step, status);
    // A server that refused us is told goodbye; a broken connection is only closed.
    if (IsRefusal(status))
        Quit();
    m_session.reset();
    return status;
}

int SmtpClient::Login(const std::string& user, const std::string& password) {
    m_failure.clear();
    const std::string step = "logon as " + user;
    if (!m_session)
        return Failed(step, kNotConnected);
    Session& session = *m_session;
    // Checked before anything is sent; failing here keeps the session.
    if (!session.tls && !m_logonInClear(session.stream.Connection().PeerAddress()))
        return Failed(step, kNoTlsForLogon);
    Reply reply;
    // AUTH PLAIN is preferred: one command carrying NUL, user, NUL and password in Base64.
    if (session.caps.authPlain) {
        if (const int status = session.Exchange("AUTH PLAIN " + Base64(std::string(1, '\0') + user + '\0' + password), reply);
            status != kOk)
            return Fail(Failed(step, status));
    } else if (session.caps.authLogin) {
        // Each part waits for a 334 prompt; any other answer ends the loop, and the last reply
        // decides. A 535 after the password returns -535, and 504 to AUTH LOGIN returns -504.
        for (const std::string& command : {std::string("AUTH LOGIN"), Base64(user), Base64(password)}) {
            if (const int status = session.Exchange(command, reply); status != kOk)
                return Fail(Failed(step, status));
            if (reply.code != 334)
                break;
        }
    } else {
        return Failed(step, kNoLogonMethod);
    }
    // A refused logon keeps the session open.
    return reply.code == 235 ? kOk : Failed(step, -reply.code);
}

int SmtpClient::Send(const std::string& from, const std::string& to, const std::string& subject,
                     const std::string& body) {
    m_failure.clear();
    if (!m_session)
        return Failed("mail to " + to, kNotConnected);
    Session& session = *m_session;
    // BODY=8BITMIME is requested only when the server offers it and a byte at or above 0x80 is
    // present.
    const bool eightBit = session.caps.eightBitMime && (HasEightBitBytes(subject) || HasEightBitBytes(body));
    const struct {
        std::string text;
        int expected;
        std::string step;
    } steps[] = {
        {"MAIL FROM:<" + EnvelopeAddress(from) + ">" + (eightBit ? " BODY=8BITMIME" : ""), 250,
         "sender <" + EnvelopeAddress(from) + ">"},
        {"RCPT TO:<" + EnvelopeAddress(to) + ">", 250, "recipient <" + EnvelopeAddress(to) + ">"},
        {"DATA", 354, "mail data"},
    };
    Reply reply;
    // A refused step returns without resetting the session.
    for (const auto& step : steps) {
        if (const int status = session.Exchange(step.text, reply); status != kOk)
            return Fail(Failed(step.step, status));
        // 251: the server forwards to the recipient's new address.
        if (reply.code != step.expected && !(step.expected == 250 && reply.code == 251))
            return Failed(step.step, -reply.code);
    }
    // Headers, body and the closing dot go in one write, answered by one reply.
    if (const int status = session.Write(MessageData(from, to, subject, body)); status != kOk)
        return Fail(Failed("mail data", status));
    if (const int status = session.ReadReply(reply); status != kOk)
        return Fail(Failed("mail data", status));
    return reply.code == 250 ? kOk : Failed("mail data", -reply.code);
}

void SmtpClient::Quit() {
    // A cancelled client says no goodbye: that too could wait on the server.
    if (m_session && !m_cancel.load())
        m_session->Quit();
    // The session is dropped whether or not QUIT was sent.
    m_session.reset();
}

} // namespace platform
