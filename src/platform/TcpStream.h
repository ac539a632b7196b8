#pragma once
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A connected stream for a client that waits for its peer: plain at first, TLS once StartTls
// succeeded (verified against the system's store or a CA file, for the host it was asked for).
// Results are net:: codes; every wait ends on platform::Clock(), or with net::kCancelled once the
// cancel flag handed in (if any) is set.
class TcpStream {
public:
    // A send may stall for stallMs before the connection counts as lost. cancel, when given, must
    // outlive the stream.
    TcpStream(Socket connected, std::uint64_t stallMs, const std::atomic<bool>* cancel = nullptr);
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // All of data, through TLS when it is on.
    int Write(const std::string& data);
    // Appends what arrives next (at least one byte) to into.
    int ReceiveSome(std::string& into, std::uint64_t deadline);

    // The TLS handshake on the connection as it stands; caFile empty means the system's store.
    int StartTls(const std::string& host, const std::string& caFile, std::uint64_t deadline);
    // Tells a TLS peer we are done; nothing for a plain connection.
    void EndTls();

    const Socket& Connection() const { return m_socket; }

private:
    struct Tls;
    int SendRaw(const char* data, std::size_t count);
    int ReceiveRaw(std::string& into, std::uint64_t deadline);
    int FlushTls();
    int FeedTls(std::uint64_t deadline);

    Socket m_socket;
    std::uint64_t m_stallMs;
    const std::atomic<bool>* m_cancel;
    std::unique_ptr<Tls> m_tls;
};

} // namespace platform
