/*
 * Carries a byte stream over a connected non-blocking socket, either as it is or through OpenSSL.
 * For TLS, OpenSSL works only on two memory BIOs and never on the socket: FlushTls moves what it
 * made out through SendRaw, and FeedTls brings received bytes in through ReceiveRaw. Once StartTls
 * has set m_tls, Write and ReceiveSome take the TLS path. EndTls sends the closing alert.
 */
#include "platform/TcpStream.h"

#include "platform/Clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace platform {

namespace {

// in6_addr is large enough to take either an IPv4 or an IPv6 result.
bool IsAddressLiteral(const std::string& host) {
    in6_addr scratch{};
    return inet_pton(AF_INET, host.c_str(), &scratch) == 1 || inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
}

} // namespace

struct TcpStream::Tls {
    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* networkIn = nullptr;   // bytes from the peer for TLS to decrypt; owned by ssl
    BIO* networkOut = nullptr;  // bytes TLS made for the peer; owned by ssl
    bool ready = false;         // the handshake is done
};

TcpStream::TcpStream(Socket connected, std::uint64_t stallMs, const std::atomic<bool>* cancel)
    : m_socket(std::move(connected)), m_stallMs(stallMs), m_cancel(cancel) {}
TcpStream::~TcpStream() = default;

int TcpStream::SendRaw(const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t sent = m_socket.Send(data, count);
        // A send of zero bytes falls through to the last branch and counts as a lost connection.
        if (sent > 0) {
            data += sent;
            count -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each stall gets its own m_stallMs from now, so a slow peer that keeps taking bytes
            // is never cut off; only one wait that long with no progress ends the send.
            const std::uint64_t stallEnds = Clock().MonotonicMs() + m_stallMs;
            if (const int status = WaitReady(m_socket.Fd(), POLLOUT, stallEnds, m_cancel); status != net::kOk)
                return status;
        } else {
            return net::kConnectionLost;
        }
    }
    return net::kOk;
}

int TcpStream::ReceiveRaw(std::string& into, std::uint64_t deadline) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = m_socket.Receive(buffer, sizeof buffer);
        if (count > 0) {
            // Returns after the first bytes arrive; callers loop until they have what they need.
            into.append(buffer, static_cast<std::size_t>(count));
            return net::kOk;
        }
        // Zero bytes means the peer closed its end.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return net::kConnectionLost;
        if (const int status = WaitReady(m_socket.Fd(), POLLIN, deadline, m_cancel); status != net::kOk)
            return status;
    }
}

// Whatever TLS has made for the peer goes out now.
int TcpStream::FlushTls() {
    char buffer[16384];
    while (BIO_ctrl_pending(m_tls->networkOut) > 0) {
        const int count = BIO_read(m_tls->networkOut, buffer, sizeof buffer);
        if (count <= 0)
            return net::kTlsFailed;
        if (const int status = SendRaw(buffer, static_cast<std::size_t>(count)); status != net::kOk)
            return status;
    }
    return net::kOk;
}

// More bytes from the peer for TLS to read.
int TcpStream::FeedTls(std::uint64_t deadline) {
    std::string raw;
    if (const int status = ReceiveRaw(raw, deadline); status != net::kOk)
        return status;
    return BIO_write(m_tls->networkIn, raw.data(), static_cast<int>(raw.size())) == static_cast<int>(raw.size())
               ? net::kOk
               : net::kTlsFailed;
}

int TcpStream::Write(const std::string& data) {
    if (!m_tls)
        return SendRaw(data.data(), data.size());
    if (data.empty())
        return net::kOk;
    // Clears OpenSSL's error queue so that SSL_get_error judges only the call that follows.
    ERR_clear_error();
    // The output BIO is memory, so the whole record is made at once; anything less than the full
    // count is taken as a TLS failure.
    if (SSL_write(m_tls->ssl.get(), data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
        return net::kTlsFailed;
    return FlushTls();
}

int TcpStream::ReceiveSome(std::string& into, std::uint64_t deadline) {
    if (!m_tls)
        return ReceiveRaw(into, deadline);
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int count = SSL_read(m_tls->ssl.get(), buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            return net::kOk;
        }
        switch (SSL_get_error(m_tls->ssl.get(), count)) {
        case SSL_ERROR_WANT_READ:
            // Anything TLS wants to send goes out first, then more bytes are read for it.
            if (const int status = FlushTls(); status != net::kOk)
                return status;
            if (const int status = FeedTls(deadline); status != net::kOk)
                return status;
            break;
        case SSL_ERROR_WANT_WRITE:
            if (const int status = FlushTls(); status != net::kOk)
                return status;
            break;
        // The peer's closing alert ends the stream like a closed socket.
        case SSL_ERROR_ZERO_RETURN:
            return net::kConnectionLost;
        default:
            return net::kTlsFailed;
        }
    }
}

int TcpStream::StartTls(const std::string& host, const std::string& caFile, std::uint64_t deadline) {
    m_tls = std::make_unique<Tls>();
    Tls& tls = *m_tls;
    tls.ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls.ctx)
        return net::kTlsFailed;
    // Peer verification makes the handshake fail on a certificate chain that does not check out.
    SSL_CTX_set_min_proto_version(tls.ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(tls.ctx.get(), SSL_VERIFY_PEER, nullptr);
    // With no CA file, the system's default trust store is used.
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(tls.ctx.get())
                                      : SSL_CTX_load_verify_locations(tls.ctx.get(), caFile.c_str(), nullptr);
    tls.ssl.reset(SSL_new(tls.ctx.get()));
    if (loaded != 1 || !tls.ssl)
        return net::kTlsFailed;
    tls.networkIn = BIO_new(BIO_s_mem());
    tls.networkOut = BIO_new(BIO_s_mem());
    // Before SSL_set_bio the BIOs are still ours, so they are freed here.
    if (tls.networkIn == nullptr || tls.networkOut == nullptr) {
        BIO_free(tls.networkIn);
        BIO_free(tls.networkOut);
        tls.networkIn = tls.networkOut = nullptr;
        return net::kTlsFailed;
    }
    SSL_set_bio(tls.ssl.get(), tls.networkIn, tls.networkOut);
    SSL_set_connect_state(tls.ssl.get());
    // An address literal is checked against the certificate's IP entries and sent without SNI,
    // which carries only host names; a name is checked as a host name and also sent as SNI.
    if (IsAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls.ssl.get()), host.c_str()) != 1)
            return net::kTlsFailed;
    } else if (SSL_set1_host(tls.ssl.get(), host.c_str()) != 1 ||
               SSL_set_tlsext_host_name(tls.ssl.get(), host.c_str()) != 1) {
        return net::kTlsFailed;
    }

    // Each round sends what the handshake produced, then reads more if it asked for it; a close in
    // the middle of the handshake is reported as a TLS failure.
    for (;;) {
        ERR_clear_error();
        const int done = SSL_do_handshake(tls.ssl.get());
        const int error = done == 1 ? SSL_ERROR_NONE : SSL_get_error(tls.ssl.get(), done);
        // Also the alert that tells the peer why we gave up.
        if (const int status = FlushTls(); status != net::kOk)
            return status;
        if (done == 1) {
            tls.ready = true;
            return net::kOk;
        }
        if (error != SSL_ERROR_WANT_READ)
            return net::kTlsFailed;
        if (const int status = FeedTls(deadline); status != net::kOk)
            return status == net::kConnectionLost ? net::kTlsFailed : status;
    }
}

// Does nothing unless the handshake finished. It sends our closing alert without waiting for the
// peer's, and its results are not looked at.
void TcpStream::EndTls() {
    if (!m_tls || !m_tls->ready)
        return;
    ERR_clear_error();
    SSL_shutdown(m_tls->ssl.get());
    FlushTls();
}

} // namespace platform
