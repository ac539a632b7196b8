#include "access/UdpSender.h"

#include "platform/Clock.h"
#include "platform/HostLookup.h"
#include "platform/Socket.h"

#include <cstdint>
#include <cstring>

namespace {

// The lookup blocks the dialog thread; a name server that never answers must not hold it for long.
constexpr std::uint64_t kLookupLimitMs = 10000;

} // namespace

void SendUdpDatagram(std::string host, int port, std::string message) {
    // An empty name is no host; it is never handed to the name servers.
    platform::Socket socket;
    if (host.empty() || !socket.Open(AF_INET, SOCK_DGRAM))
        return;
    const auto port16 = static_cast<std::uint16_t>(static_cast<unsigned>(port) & 0xFFFFu);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port16);
    if (!platform::ParseDottedAddress(host, destination.sin_addr)) {
        platform::AddressList addresses{nullptr, &freeaddrinfo};
        if (platform::LookUpHost(host, port16, AF_INET, SOCK_DGRAM, platform::Clock().MonotonicMs() + kLookupLimitMs,
                                 addresses) != platform::net::kOk ||
            addresses->ai_family != AF_INET || addresses->ai_addrlen < sizeof destination)
            return;
        std::memcpy(&destination.sin_addr, &reinterpret_cast<const sockaddr_in*>(addresses->ai_addr)->sin_addr,
                    sizeof destination.sin_addr);
    }
    socket.SendTo(message.data(), message.size(), reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}
