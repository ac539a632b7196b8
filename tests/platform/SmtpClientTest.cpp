// The SMTP client against a real SMTP server (aiosmtpd) and a scripted one, both on loopback.
#include "platform/SmtpClient.h"
#include "support/ServerProcess.h"
#include "support/SmtpRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace smtp = platform::smtp;
using testsupport::ServerProcess;

// Each test gets its own temporary folder, at most one server process and one client; the client
// is reused across Quit and later Connect calls.
class SmtpClientTest : public ::testing::Test {
protected:
    // This is the file inside the temporary folder where the server script writes what it
    // received; every reader below parses this same path.
    std::string Record() const { return dir / "record"; }

    // Starts a server of tests/servers recording into Record(); fails the test when it is not ready.
    ServerProcess& Start(const std::string& script, std::vector<std::string> args = {}) {
        // The record path is put ahead of the caller's options, so every server script finds it as
        // its first argument.
        args.insert(args.begin(), Record());
        // The new process is built before the old pointer lets go, so tests that restart a server
        // call server.reset() first.
        server = std::make_unique<ServerProcess>(script, args);
        // EXPECT, not ASSERT, so a reference can still be returned; a server that is not ready
        // then shows up as a failing Connect.
        EXPECT_TRUE(server->IsReady()) << script;
        return *server;
    }
    std::uint16_t Port() const { return static_cast<std::uint16_t>(server->Port()); }

    // The DATA sections the scripted server received: the bytes after each DATA up to the closing dot.
    std::vector<std::string> DataSections() const {
        const std::string record = testsupport::ReadFileBytes(Record());
        std::vector<std::string> sections;
        for (std::size_t at = record.find("\r\nDATA\r\n"); at != std::string::npos;
             at = record.find("\r\nDATA\r\n", at + 1)) {
            // 8 is the length of "\r\nDATA\r\n", so start is the first byte after the DATA command
            // line.
            const std::size_t start = at + 8;
            // Searching from start - 2 lets the CR LF that ends the DATA line begin the
            // terminator. DATA followed directly by ".\r\n" then gives end = start - 2 and an
            // empty section.
            const std::size_t end = record.find("\r\n.\r\n", start - 2);
            // end + 2 keeps the CR LF that closes the last line of the section but drops the dot
            // line.
            sections.push_back(record.substr(start, end + 2 - start));
        }
        return sections;
    }

    // Members are destroyed in reverse order: the client first, then the server, and the folder
    // last, after the process that writes into it is gone.
    testsupport::TempDir dir;
    std::unique_ptr<ServerProcess> server;
    platform::SmtpClient client;
};

TEST_F(SmtpClientTest, SendsAPlainTextMailThatTheServerAccepts) {
    Start("smtp_sink.py");
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    // The sender carries a display name; the envelope must get only the bare address, as
    // mails[0].from shows.
    ASSERT_EQ(client.Send("Halvor <halvor32@example.com>", "desk@example.com", "SLUG one", "Line one\r\nLine two"),
              smtp::kOk);
    // This body has bytes above 0x7F and ends in a lone LF.
    ASSERT_EQ(client.Send("halvor32@example.com", "night@example.com", "Caf\xe9", "Cr\xe8me\n"), smtp::kOk);
    client.Quit();
    EXPECT_FALSE(client.IsConnected());

    const auto mails = testsupport::ReadSinkMails(Record());
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].from, "halvor32@example.com");
    EXPECT_EQ(mails[0].to, "desk@example.com");
    // The first mail is all ASCII, so MAIL FROM carries no BODY option.
    EXPECT_EQ(mails[0].options, "");
    EXPECT_EQ(mails[0].tls, "no");
    EXPECT_EQ(mails[0].Header("From"), "Halvor <halvor32@example.com>");
    EXPECT_EQ(mails[0].Header("To"), "desk@example.com");
    EXPECT_EQ(mails[0].Header("Subject"), "SLUG one");
    // Only checks that some Date header exists, since its value depends on the clock.
    EXPECT_NE(mails[0].Header("Date"), "<none>");
    EXPECT_EQ(mails[0].Header("Content-Type"), "text/plain; charset=windows-1252");
    // A body with no final line break gets CR LF appended.
    EXPECT_EQ(mails[0].Body(), "Line one\r\nLine two\r\n");
    // Windows-1252 text goes out as it is, announced as 8-bit when the server takes that.
    EXPECT_EQ(mails[1].options, "BODY=8BITMIME");
    EXPECT_EQ(mails[1].Header("Subject"), "Caf\xe9");
    // The lone LF went out as CR LF.
    EXPECT_EQ(mails[1].Body(), "Cr\xe8me\r\n");
}

TEST_F(SmtpClientTest, TurnsTlsOnWhenOfferedAndLogsOnInsideIt) {
    Start("smtp_sink.py", {"--tls", dir.Path(), "--auth", "halvor:s3cret"});
    // The test certificate is trusted through this file, because the system does not trust it (see
    // RefusesACertificateTheSystemDoesNotTrust).
    client.SetCaFile(dir / "cert.pem");
    // The certificate names both; "localhost" may first lead to ::1, where nobody listens.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ASSERT_EQ(client.Connect(host, Port()), smtp::kOk);
        // A refusal comes back as the server's code negated, 535 giving -535, and the session
        // stays usable for the next try.
        EXPECT_EQ(client.Login("halvor", "wrong"), -535);
        ASSERT_EQ(client.Login("halvor", "s3cret"), smtp::kOk);
        ASSERT_EQ(client.Send("halvor32@example.com", "desk@example.com", "Over TLS", "text"), smtp::kOk);
        client.Quit();
    }
    const auto mails = testsupport::ReadSinkMails(Record());
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& mail : mails) {
        EXPECT_EQ(mail.tls, "yes");
        // The sink records the user followed by the mechanism the client chose.
        EXPECT_EQ(mail.login, "halvor PLAIN");
        EXPECT_EQ(mail.Body(), "text\r\n");
    }
}

TEST(SmtpLogonRuleTest, APasswordGoesInClearOnlyToThisMachine) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},       {"127.8.9.10", true},    {"::1", true},
        {"::ffff:127.0.0.1", true}, {"10.0.0.25", false},    {"192.168.1.5", false},
        {"0.0.0.0", false},        {"128.0.0.1", false},    {"::ffff:10.0.0.25", false},
        {"fe80::1", false},        {"2001:db8::25", false}, {"::", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Zero-filled, so the port and every unused byte are zero.
        sockaddr_storage peer{};
        // A colon marks IPv6 text, which includes the IPv4-mapped form.
        if (std::strchr(c.address, ':') != nullptr) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
            v6.sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1);
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
            v4.sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, c.address, &v4.sin_addr), 1);
        }
        EXPECT_EQ(platform::LogonInClearAllowed(peer), c.allowed);
    }
    // A zeroed storage has family 0 (AF_UNSPEC) and is refused.
    EXPECT_FALSE(platform::LogonInClearAllowed(sockaddr_storage{}));  // no peer known
}

// Our servers run on loopback, where a logon in clear is allowed (GreetsAndLogsOnTheWayTheServerOffers
// shows it goes); here the client is told to trust no peer, as it would a server elsewhere.
TEST_F(SmtpClientTest, AwayFromThisMachineThePasswordGoesOnlyInsideTls) {
    // Every peer is refused, so this loopback server is treated like a remote one.
    client.SetLogonInClearRule([](const sockaddr_storage&) { return false; });

    Start("smtp_scripted.py");
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    // The scripted server offers no TLS, so Login gives up before sending AUTH, and the connection
    // stays open for sending without a logon.
    EXPECT_EQ(client.Login("halvor", "s3cret"), smtp::kNoTlsForLogon);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.Send("halvor32@example.com", "desk@example.com", "SLUG", "text"), smtp::kOk);
    client.Quit();
    // Waits until five verbs are recorded, so the record is complete before it is searched for
    // AUTH.
    EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), 5),
              (std::vector<std::string>{"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Record()).find("AUTH"), std::string::npos);

    // The old server is stopped and its record deleted, so ReadSinkMails sees only the mail sent
    // to the new server.
    server.reset();
    std::remove(Record().c_str());
    Start("smtp_sink.py", {"--tls", dir.Path(), "--auth", "halvor:s3cret"});
    client.SetCaFile(dir / "cert.pem");
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    EXPECT_EQ(client.Login("halvor", "s3cret"), smtp::kOk);
    EXPECT_EQ(client.Send("halvor32@example.com", "desk@example.com", "Over TLS", "text"), smtp::kOk);
    client.Quit();
    const auto mails = testsupport::ReadSinkMails(Record());
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].tls, "yes");
    EXPECT_EQ(mails[0].login, "halvor PLAIN");
}

TEST_F(SmtpClientTest, RefusesACertificateTheSystemDoesNotTrust) {
    Start("smtp_sink.py", {"--tls", dir.Path()});
    // Verification fails during Connect, which leaves the client disconnected.
    EXPECT_EQ(client.Connect("127.0.0.1", Port()), smtp::kTlsFailed);
    EXPECT_FALSE(client.IsConnected());
    // Send after a failed Connect reports kNotConnected and reaches no server.
    EXPECT_EQ(client.Send("halvor32@example.com", "desk@example.com", "never", "sent"), smtp::kNotConnected);
    EXPECT_TRUE(testsupport::ReadSinkMails(Record()).empty());
}

TEST_F(SmtpClientTest, BodyLinesEndInCrLfAndAreDotStuffed) {
    const struct {
        const char* body;
        std::string wire;
    } cases[] = {
        {".hidden\n..two\r\nend", "..hidden\r\n...two\r\nend\r\n"},
        // A lone dot must not end the mail early, however its line ends.
        {"one\n.\ntwo", "one\r\n..\r\ntwo\r\n"},
        {"one\r.\rtwo\r\n", "one\r\n..\r\ntwo\r\n"},
        {"a\rb\n\nc\r\n\r\n", "a\r\nb\r\n\r\nc\r\n\r\n"},
        {"", ""},
        {"\r\n", "\r\n"},
        // Mail lines hold at most 998 bytes; a stuffed dot counts.
        {nullptr, std::string(998, 'x') + "\r\n" + std::string(2, 'x') + "\r\n"},
        {nullptr, ".." + std::string(996, 'y') + "\r\nyy\r\n"},
    };
    // The null rows take these bodies in order. 1000 x's split into a 998-byte line and "xx". The
    // stuffed dot turns "." plus 998 y's into 1000 bytes, so the first line is ".." plus 996 y's
    // and "yy" follows.
    const std::string longBodies[] = {std::string(1000, 'x'), "." + std::string(998, 'y')};
    Start("smtp_scripted.py");
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    int longBody = 0;
    for (const auto& c : cases)
        ASSERT_EQ(client.Send("a@example.com", "b@example.com", "s", c.body ? c.body : longBodies[longBody++]), smtp::kOk);
    client.Quit();

    const auto sections = DataSections();
    // One DATA section per row shows that no body ended its mail early.
    ASSERT_EQ(sections.size(), std::size(cases));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        // The first blank line ends the headers; the rest, including the CR LF DataSections keeps,
        // is the body on the wire.
        const std::size_t bodyStart = sections[i].find("\r\n\r\n") + 4;
        EXPECT_EQ(sections[i].substr(bodyStart), cases[i].wire);
    }
}

// CR and LF in the addresses and the subject are dropped, not honoured, so the injected text
// sticks to the line it came in on.
TEST_F(SmtpClientTest, LineBreaksInSubjectAndAddressesCannotAddHeadersOrCommands) {
    Start("smtp_scripted.py");
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    ASSERT_EQ(client.Send("halvor32@example.com\r\nX-Evil: 1", "desk@example.com>\r\nRCPT TO:<evil@example.com",
                          "SLUG\r\nBcc: evil@example.com\n\nbody", "text"),
              smtp::kOk);
    client.Quit();

    const auto lines = testsupport::ScriptedLines(Record());
    std::vector<std::string> rcpt, subject;
    for (const std::string& line : lines) {
        // rfind(x, 0) == 0 is a prefix test: no received line may start with an injected header.
        EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
        EXPECT_NE(line.rfind("X-Evil:", 0), 0u) << line;
        if (line.rfind("RCPT", 0) == 0)
            rcpt.push_back(line);
        if (line.rfind("Subject:", 0) == 0)
            subject.push_back(line);
    }
    // Exactly one RCPT line arrives, with the would-be second command glued onto the first
    // address.
    EXPECT_EQ(rcpt, std::vector<std::string>{"RCPT TO:<desk@example.com>RCPT TO:<evil@example.com>"});
    EXPECT_EQ(subject, std::vector<std::string>{"Subject: SLUGBcc: evil@example.combody"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MAIL FROM:<halvor32@example.comX-Evil: 1>"), lines.end());
}

TEST_F(SmtpClientTest, GreetsAndLogsOnTheWayTheServerOffers) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int connect, login;
        std::vector<std::string> commands;  // what the client sent, CR LF off
    } cases[] = {
        {"plain offered first", {"--caps", "AUTH LOGIN PLAIN"}, smtp::kOk, smtp::kOk,
         {"EHLO [127.0.0.1]", "AUTH PLAIN AGhhbHZvcgBzM2NyZXQ=", "QUIT"}},
        {"login only", {"--caps", "8BITMIME,AUTH=LOGIN"}, smtp::kOk, smtp::kOk,
         {"EHLO [127.0.0.1]", "AUTH LOGIN", "aGFsdm9y", "czNjcmV0", "QUIT"}},
        {"no logon offered", {"--caps", "8BITMIME"}, smtp::kOk, smtp::kNoLogonMethod, {"EHLO [127.0.0.1]", "QUIT"}},
        {"HELO when EHLO is unknown", {"--reply", "EHLO=502 what"}, smtp::kOk, smtp::kNoLogonMethod,
         {"EHLO [127.0.0.1]", "HELO [127.0.0.1]", "QUIT"}},
        {"HELO refused", {"--reply", "EHLO=500 what", "--reply", "HELO=550 not you"}, -550, smtp::kNotConnected,
         {"EHLO [127.0.0.1]", "HELO [127.0.0.1]", "QUIT"}},
        {"greeting refused", {"--greeting", "554 no service here"}, -554, smtp::kNotConnected, {"QUIT"}},
        {"greeting that is no reply", {"--greeting", "hello there"}, smtp::kBadReply, smtp::kNotConnected, {}},
        {"multi-line reply with two codes", {"--greeting", "220-one\n221 two"}, smtp::kBadReply, smtp::kNotConnected, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty record, so only its own lines are compared.
        std::remove(Record().c_str());
        Start("smtp_scripted.py", c.args);
        EXPECT_EQ(client.Connect("127.0.0.1", Port()), c.connect);
        EXPECT_EQ(client.Login("halvor", "s3cret"), c.login);
        client.Quit();
        EXPECT_EQ(testsupport::AwaitScriptedLines(Record(), c.commands.size()), c.commands);
        // The server is stopped before the next case's Start.
        server.reset();
    }
}

TEST_F(SmtpClientTest, CancelFromAnotherThreadEndsTheWaitAndEveryLaterCall) {
    // The server never answers MAIL FROM.
    Start("smtp_scripted.py", {"--reply", "MAIL=none"});
    ASSERT_EQ(client.Connect("127.0.0.1", Port()), smtp::kOk);
    int status = smtp::kOk;
    // status is written on the thread and read only after join.
    std::thread sender([&] { status = client.Send("halvor32@example.com", "desk@example.com", "SLUG", "text"); });
    // The server holds MAIL FROM unanswered; only the cancel can end the wait before its time-out.
    EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), 2), (std::vector<std::string>{"EHLO", "MAIL"}));
    client.Cancel();
    sender.join();

    EXPECT_EQ(status, smtp::kCancelled);
    EXPECT_FALSE(client.IsConnected());
    // The cancel lasts: a later Connect returns kCancelled at once and stays disconnected.
    EXPECT_EQ(client.Connect("127.0.0.1", Port()), smtp::kCancelled);
    EXPECT_FALSE(client.IsConnected());
}

} // namespace
