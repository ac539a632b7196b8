#include "platform/SmtpClient.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cctype>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using namespace smtp;

// Waits are cut into slices so that a clock other than the wall's decides when they end.
constexpr std::uint64_t kSliceMs = 50;
// A reply longer than this is not one a mail server sends.
constexpr std::size_t kMaxReplyLine = 4096;
constexpr int kMaxReplyLines = 200;
// Text lines of a mail may hold 998 bytes before their CR LF.
constexpr std::size_t kMaxMailLine = 998;

std::uint64_t NowMs() { return Clock().MonotonicMs(); }

// Minus a server's reply code (200 to 599), not one of our own small failure codes.
bool IsRefusal(int status) { return status <= -200; }
std::uint64_t DeadlineIn(std::uint64_t ms) { return NowMs() + ms; }

int WaitReady(int fd, short events, std::uint64_t deadline) {
    for (;;) {
        const std::uint64_t now = NowMs();
        if (now >= deadline)
            return kTimedOut;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min(deadline - now, kSliceMs)));
        // An error or hang-up also counts as ready: the read or write that follows reports it.
        if (ready > 0)
            return kOk;
        if (ready < 0 && errno != EINTR)
            return kConnectionLost;
    }
}

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// getaddrinfo cannot be told to give up, so it runs on a thread of its own that the caller may
// leave behind; whichever side finishes last frees the result.
int LookUp(const std::string& host, std::uint16_t port, std::uint64_t deadline, AddressList& addresses) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int rc = 0;
        addrinfo* result = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service = std::to_string(port)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (result != nullptr)
                    freeaddrinfo(result);
                return;
            }
            lookup->rc = rc;
            lookup->result = result;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return kLookupFailed;
    }
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const std::uint64_t now = NowMs();
        if (now >= deadline) {
            lookup->abandoned = true;
            return kTimedOut;
        }
        lookup->done.wait_for(lock, std::chrono::milliseconds(std::min(deadline - now, kSliceMs)));
    }
    addresses.reset(lookup->result);
    return lookup->rc == 0 && lookup->result != nullptr ? kOk : kLookupFailed;
}

// A connected non-blocking socket, or -1 with the reason in status.
int ConnectTo(const addrinfo& address, std::uint64_t deadline, int& status) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        status = kConnectFailed;
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        status = errno == EINPROGRESS ? WaitReady(fd, POLLOUT, deadline) : kConnectFailed;
        int error = 0;
        socklen_t length = sizeof error;
        if (status == kOk && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0))
            status = kConnectFailed;
        if (status != kOk) {
            close(fd);
            return -1;
        }
    }
    status = kOk;
    return fd;
}

// Our own address as the name we greet with: always well-formed, whatever the machine is called.
std::string AddressLiteral(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[INET6_ADDRSTRLEN] = "127.0.0.1";
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        if (address.ss_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
            return std::string("[IPv6:") + text + "]";
        }
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    }
    return std::string("[") + text + "]";
}

bool IsAddressLiteral(const std::string& host) {
    in6_addr scratch{};
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

std::string Base64(const std::string& bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return encoded;
}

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
    const std::size_t first = address.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return address.substr(first, address.find_last_not_of(" \t") - first + 1);
}

bool HasEightBitBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The body as DATA lines: CR LF, a lone CR and a lone LF all end a line; a line too long for
// mail is broken; a line that starts with '.' gets another in front.
void AppendBody(std::string& data, const std::string& body) {
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = body.size();
        do {
            const bool dot = at < end && body[at] == '.';
            const std::size_t piece = std::min(end - at, kMaxMailLine - (dot ? 1 : 0));
            if (dot)
                data += '.';
            data.append(body, at, piece);
            data += "\r\n";
            at += piece;
        } while (at < end);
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
    data += "Date: " + FormatTimeC("%a, %d %b %Y %H:%M:%S %z", LocalTime(Clock().Now())) + "\r\n";
    data += "From: " + WithoutLineBreaks(from) + "\r\n";
    data += "To: " + WithoutLineBreaks(to) + "\r\n";
    data += "Subject: " + WithoutLineBreaks(subject) + "\r\n";
    data += "MIME-Version: 1.0\r\n";
    data += "Content-Type: text/plain; charset=windows-1252\r\n";
    data += "Content-Transfer-Encoding: 8bit\r\n";
    data += "\r\n";
    AppendBody(data, body);
    data += ".\r\n";
    return data;
}

struct Reply {
    int code = 0;
    std::vector<std::string> lines;  // the text after each line's code and separator
};

struct Capabilities {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool eightBitMime = false;
};

Capabilities ParseCapabilities(const Reply& reply) {
    Capabilities caps;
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
            const std::string mechanisms = " " + line.substr(4) + " ";
            caps.authPlain = caps.authPlain || mechanisms.find(" PLAIN ") != std::string::npos;
            caps.authLogin = caps.authLogin || mechanisms.find(" LOGIN ") != std::string::npos;
        }
    }
    return caps;
}

} // namespace

struct SmtpClient::Session {
    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    explicit Session(int socketFd) : fd(socketFd) {}
    ~Session() { close(fd); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int fd;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* networkIn = nullptr;   // bytes from the server for TLS to decrypt; owned by ssl
    BIO* networkOut = nullptr;  // bytes TLS made for the server; owned by ssl
    std::string received;       // plain text not yet taken as a reply
    Capabilities caps;

    int SendRaw(const char* data, std::size_t count) {
        while (count > 0) {
            const ssize_t sent = send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data += sent;
                count -= static_cast<std::size_t>(sent);
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const int status = WaitReady(fd, POLLOUT, DeadlineIn(SmtpClient::kTimeoutMs)); status != kOk)
                    return status;
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                return kConnectionLost;
            }
        }
        return kOk;
    }

    int ReceiveRaw(std::string& into, std::uint64_t deadline) {
        char buffer[16384];
        for (;;) {
            const ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                into.append(buffer, static_cast<std::size_t>(count));
                return kOk;
            }
            if (count == 0)
                return kConnectionLost;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return kConnectionLost;
            if (const int status = WaitReady(fd, POLLIN, deadline); status != kOk)
                return status;
        }
    }

    // Whatever TLS has made for the server goes out now.
    int FlushTls() {
        char buffer[16384];
        while (BIO_ctrl_pending(networkOut) > 0) {
            const int count = BIO_read(networkOut, buffer, sizeof buffer);
            if (count <= 0)
                return kTlsFailed;
            if (const int status = SendRaw(buffer, static_cast<std::size_t>(count)); status != kOk)
                return status;
        }
        return kOk;
    }

    // More bytes from the server for TLS to read.
    int FeedTls(std::uint64_t deadline) {
        std::string raw;
        if (const int status = ReceiveRaw(raw, deadline); status != kOk)
            return status;
        return BIO_write(networkIn, raw.data(), static_cast<int>(raw.size())) == static_cast<int>(raw.size())
                   ? kOk
                   : kTlsFailed;
    }

    int Write(const std::string& data) {
        if (!ssl)
            return SendRaw(data.data(), data.size());
        if (data.empty())
            return kOk;
        ERR_clear_error();
        if (SSL_write(ssl.get(), data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
            return kTlsFailed;
        return FlushTls();
    }

    int ReceiveSome(std::uint64_t deadline) {
        if (!ssl)
            return ReceiveRaw(received, deadline);
        char buffer[16384];
        for (;;) {
            ERR_clear_error();
            const int count = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                return kOk;
            }
            switch (SSL_get_error(ssl.get(), count)) {
            case SSL_ERROR_WANT_READ:
                if (const int status = FlushTls(); status != kOk)
                    return status;
                if (const int status = FeedTls(deadline); status != kOk)
                    return status;
                break;
            case SSL_ERROR_WANT_WRITE:
                if (const int status = FlushTls(); status != kOk)
                    return status;
                break;
            case SSL_ERROR_ZERO_RETURN:
                return kConnectionLost;
            default:
                return kTlsFailed;
            }
        }
    }

    // One whole reply, single or multi-line, within the reply time-out.
    int ReadReply(Reply& reply) {
        reply = Reply{};
        const std::uint64_t deadline = DeadlineIn(SmtpClient::kTimeoutMs);
        for (;;) {
            const std::size_t end = received.find('\n');
            if (end == std::string::npos) {
                if (received.size() > kMaxReplyLine)
                    return kBadReply;
                if (const int status = ReceiveSome(deadline); status != kOk)
                    return status;
                continue;
            }
            std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > kMaxReplyLine || line.size() < 3 || line[0] < '2' || line[0] > '5' ||
                !std::all_of(line.begin() + 1, line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) ||
                (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                return kBadReply;
            const int code = std::stoi(line.substr(0, 3));
            if ((reply.code != 0 && code != reply.code) || static_cast<int>(reply.lines.size()) >= kMaxReplyLines)
                return kBadReply;
            reply.code = code;
            reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
            if (line.size() == 3 || line[3] == ' ')
                return kOk;
        }
    }

    int Exchange(const std::string& command, Reply& reply) {
        if (const int status = Write(command + "\r\n"); status != kOk)
            return status;
        return ReadReply(reply);
    }

    // EHLO, and HELO when the server does not know EHLO. A refusal is minus its code.
    int Hello() {
        const std::string name = AddressLiteral(fd);
        Reply reply;
        if (const int status = Exchange("EHLO " + name, reply); status != kOk)
            return status;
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

        ctx.reset(SSL_CTX_new(TLS_client_method()));
        if (!ctx)
            return kTlsFailed;
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get())
                                          : SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr);
        ssl.reset(SSL_new(ctx.get()));
        if (loaded != 1 || !ssl)
            return kTlsFailed;
        networkIn = BIO_new(BIO_s_mem());
        networkOut = BIO_new(BIO_s_mem());
        if (networkIn == nullptr || networkOut == nullptr) {
            BIO_free(networkIn);
            BIO_free(networkOut);
            networkIn = networkOut = nullptr;
            return kTlsFailed;
        }
        SSL_set_bio(ssl.get(), networkIn, networkOut);
        SSL_set_connect_state(ssl.get());
        if (IsAddressLiteral(host)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
                return kTlsFailed;
        } else if (SSL_set1_host(ssl.get(), host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) {
            return kTlsFailed;
        }

        const std::uint64_t deadline = DeadlineIn(SmtpClient::kTimeoutMs);
        for (;;) {
            ERR_clear_error();
            const int done = SSL_do_handshake(ssl.get());
            const int error = done == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), done);
            // Also the alert that tells the server why we gave up.
            if (const int status = FlushTls(); status != kOk)
                return status;
            if (done == 1)
                return Hello();
            if (error != SSL_ERROR_WANT_READ)
                return kTlsFailed;
            if (const int status = FeedTls(deadline); status != kOk)
                return status == kConnectionLost ? kTlsFailed : status;
        }
    }

    int Quit() {
        Reply reply;
        const int status = Exchange("QUIT", reply);
        if (ssl && status == kOk) {
            ERR_clear_error();
            SSL_shutdown(ssl.get());
            FlushTls();
        }
        return status;
    }
};

SmtpClient::SmtpClient() = default;
SmtpClient::~SmtpClient() = default;

int SmtpClient::Fail(int status) {
    if (status < 0 && !IsRefusal(status))
        m_session.reset();
    return status;
}

int SmtpClient::Connect(const std::string& host, std::uint16_t port) {
    Quit();
    const std::uint64_t deadline = DeadlineIn(kTimeoutMs);
    AddressList addresses(nullptr, &freeaddrinfo);
    if (const int status = LookUp(host, port, deadline, addresses); status != kOk)
        return status;
    int status = kConnectFailed;
    int fd = -1;
    for (const addrinfo* address = addresses.get(); address != nullptr && fd < 0 && status != kTimedOut;
         address = address->ai_next)
        fd = ConnectTo(*address, deadline, status);
    if (fd < 0)
        return status;
    m_session = std::make_unique<Session>(fd);

    Reply greeting;
    status = m_session->ReadReply(greeting);
    if (status == kOk && greeting.code != 220)
        status = -greeting.code;
    if (status == kOk)
        status = m_session->Hello();
    if (status == kOk && m_session->caps.startTls)
        status = m_session->StartTls(host, m_caFile);
    if (status == kOk)
        return kOk;
    // A server that refused us is told goodbye; a broken connection is only closed.
    if (IsRefusal(status))
        Quit();
    m_session.reset();
    return status;
}

int SmtpClient::Login(const std::string& user, const std::string& password) {
    if (!m_session)
        return kNotConnected;
    Session& session = *m_session;
    Reply reply;
    if (session.caps.authPlain) {
        if (const int status = session.Exchange("AUTH PLAIN " + Base64(std::string(1, '\0') + user + '\0' + password), reply);
            status != kOk)
            return Fail(status);
    } else if (session.caps.authLogin) {
        for (const std::string& step : {std::string("AUTH LOGIN"), Base64(user), Base64(password)}) {
            if (const int status = session.Exchange(step, reply); status != kOk)
                return Fail(status);
            if (reply.code != 334)
                break;
        }
    } else {
        return kNoLogonMethod;
    }
    return reply.code == 235 ? kOk : -reply.code;
}

int SmtpClient::Send(const std::string& from, const std::string& to, const std::string& subject,
                     const std::string& body) {
    if (!m_session)
        return kNotConnected;
    Session& session = *m_session;
    const bool eightBit = session.caps.eightBitMime && (HasEightBitBytes(subject) || HasEightBitBytes(body));
    const struct {
        std::string text;
        int expected;
    } steps[] = {
        {"MAIL FROM:<" + EnvelopeAddress(from) + ">" + (eightBit ? " BODY=8BITMIME" : ""), 250},
        {"RCPT TO:<" + EnvelopeAddress(to) + ">", 250},
        {"DATA", 354},
    };
    Reply reply;
    for (const auto& step : steps) {
        if (const int status = session.Exchange(step.text, reply); status != kOk)
            return Fail(status);
        // 251: the server forwards to the recipient's new address.
        if (reply.code != step.expected && !(step.expected == 250 && reply.code == 251))
            return -reply.code;
    }
    if (const int status = session.Write(MessageData(from, to, subject, body)); status != kOk)
        return Fail(status);
    if (const int status = session.ReadReply(reply); status != kOk)
        return Fail(status);
    return reply.code == 250 ? kOk : -reply.code;
}

void SmtpClient::Quit() {
    if (m_session)
        m_session->Quit();
    m_session.reset();
}

} // namespace platform
