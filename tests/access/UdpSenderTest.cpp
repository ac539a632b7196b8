/*
 * Sends datagrams with SendUdpDatagram to a local test receiver and checks that each message
 * arrives whole, as one datagram, byte for byte: with embedded zeros, as an empty text, with a
 * port past 65535 and with the host given by name. Around the sends it compares the process's open
 * descriptors, so the sender must close what it opens, and an empty host must neither send nor
 * leave a socket behind.
 */
#include "access/UdpSender.h"

#include "platform/FileSystem.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

std::size_t OpenDescriptors() { return platform::ListDirectory("/proc/self/fd").size(); }

TEST(UdpSenderTest, SendsTheMessageBytesAsOneDatagram) {
    testsupport::UdpReceiver receiver;
    // Taken after the receiver exists, so only the sender's descriptors are compared.
    const std::size_t before = OpenDescriptors();
    SendUdpDatagram("127.0.0.1", receiver.Port(), "Desert Rose;Sting\n");
    EXPECT_EQ(receiver.Receive(5000), std::optional<std::string>("Desert Rose;Sting\n"));
    // No terminating zero is sent, and zero bytes inside go as they are.
    SendUdpDatagram("127.0.0.1", receiver.Port(), "a\0b"s);
    EXPECT_EQ(receiver.Receive(5000), std::optional<std::string>("a\0b"s));
    SendUdpDatagram("127.0.0.1", receiver.Port(), "");
    EXPECT_EQ(receiver.Receive(5000), std::optional<std::string>(""));
    // Only the port's low 16 bits count.
    SendUdpDatagram("127.0.0.1", receiver.Port() + 65536, "wrapped");
    EXPECT_EQ(receiver.Receive(5000), std::optional<std::string>("wrapped"));
    SendUdpDatagram("localhost", receiver.Port(), "by name");
    EXPECT_EQ(receiver.Receive(5000), std::optional<std::string>("by name"));
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(UdpSenderTest, EmptyHostSendsNothingAndLeavesNoSocket) {
    testsupport::UdpReceiver receiver;
    const std::size_t before = OpenDescriptors();
    SendUdpDatagram("", receiver.Port(), "lost");
    EXPECT_EQ(receiver.Receive(200), std::nullopt);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
