// The main dialog's mail: SendPostieMail and what the pipeline and start-up mail, against a real
// SMTP server (aiosmtpd) and a scripted one for refusals and silence, both on loopback.
#include "access/MailSender.h"
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/StoryFilter.h"
#include "platform/Clock.h"
#include "platform/SmtpClient.h"
#include "support/FastClock.h"
#include "support/RecordingView.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/SmtpRecords.h"
#include "support/StationFixture.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ServerProcess;

class MailSenderTest : public ::testing::Test {
protected:
    ~MailSenderTest() override {
        if (m_nUnused >= 0)
            close(m_nUnused);
    }
    // "127.0.0.1:port" of a port where nothing listens (bound for the test, never listening);
    // empty when none could be had.
    std::string RefusedServer() {
        m_nUnused = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_nUnused, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(m_nUnused, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return {};
        return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    int m_nUnused = -1;

    MailSenderTest() {
        dlg.Mail().m_strSmtpUser = "";
        dlg.Mail().m_strSmtpPassword = "s3cret";
        dlg.Mail().m_strEmailFrom = "halvor32@example.com";
    }

    std::string Record() const { return dir / "record"; }
    void Start(const std::string& script, std::vector<std::string> args = {}) {
        args.insert(args.begin(), Record());
        server = std::make_unique<ServerProcess>(script, args);
        ASSERT_TRUE(server->IsReady()) << script;
        dlg.Mail().m_strSmtpServer = "127.0.0.1:" + std::to_string(server->Port());
    }
    std::vector<testsupport::SinkMail> Mails() const { return testsupport::ReadSinkMails(Record()); }

    // Every queued mail tried, and what the sender said added to the status lines as a tick would.
    void Settle(std::chrono::milliseconds limit = testsupport::kWaitLimit) {
        ASSERT_TRUE(dlg.Mail().WaitUntilIdle(limit));
        dlg.Mail().PumpStatusLines();
    }

    // One mail that does not go out: FALSE, the status line `status`, in which "%s" stands for the
    // server text, and the line after it that says in words what failed, "Mail to
    // desk@example.com not sent: " and `why`, in which "%s" stands for "HOST port PORT".
    void ExpectFailedMail(std::string status, std::string why) {
        dlg.m_nLastStatusLine = CStatusLog::kStatusRingSize - 1;
        dlg.m_StatusLines.fill("");
        EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));  // queued
        Settle();
        EXPECT_FALSE(dlg.Mail().LastMailSent());
        const std::string& server = dlg.Mail().m_strSmtpServer;
        if (const std::size_t at = status.find("%s"); at != std::string::npos)
            status.replace(at, 2, server);
        if (const std::size_t at = why.find("%s"); at != std::string::npos)
            why.replace(at, 2, server.substr(0, server.rfind(':')) + " port " + server.substr(server.rfind(':') + 1));
        EXPECT_EQ(Status(), (std::vector<std::string>{status, "Mail to desk@example.com not sent: " + why}));
    }

    std::vector<std::string> Status() const { return testsupport::StatusLines(dlg); }

    // A scripted server that takes a mail's MAIL FROM and never answers it, recording into its own
    // file; its server text.
    std::string StartStalledServer() {
        stalled = std::make_unique<ServerProcess>("smtp_scripted.py",
                                                  std::vector<std::string>{StalledRecord(), "--reply", "MAIL=none"});
        EXPECT_TRUE(stalled->IsReady());
        return "127.0.0.1:" + std::to_string(stalled->Port());
    }
    std::string StalledRecord() const { return dir / "stalled"; }
    // Until the stalled server holds its `count`th mail, waiting for the answer to MAIL FROM.
    bool AwaitStalledMails(std::size_t count) const {
        std::vector<std::string> verbs;
        for (std::size_t i = 0; i < count; ++i) {
            verbs.push_back("EHLO");
            verbs.push_back("MAIL");
        }
        return testsupport::AwaitScriptedVerbs(StalledRecord(), verbs.size()) == verbs;
    }

    testsupport::TempDir dir;
    testsupport::RecordingView view;
    CHalvor32Dlg dlg{view};
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ServerProcess> stalled;
};

TEST_F(MailSenderTest, MailsTheBodyUpToItsLengthOrItsFirstZeroByte) {
    const struct {
        std::string body;
        int length;
        const char* mailed;
    } cases[] = {
        {"0123456789ABCDEF", 10, "0123456789\r\n"},
        {"0123456789ABCDEF", 0, "0123456789ABCDEF\r\n"},
        {std::string("abc\0def", 7), 7, "abc\r\n"},
        {std::string("abc\0def", 7), 0, "abc\r\n"},
    };
    Start("smtp_sink.py");
    for (const auto& c : cases)
        EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", c.body.c_str(), c.length));
    Settle();

    EXPECT_TRUE(dlg.Mail().LastMailSent());
    EXPECT_TRUE(Status().empty());
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), std::size(cases));
    for (std::size_t i = 0; i < mails.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mails[i].from, "halvor32@example.com");
        EXPECT_EQ(mails[i].to, "desk@example.com");
        EXPECT_EQ(mails[i].Header("Subject"), "SLUG");
        EXPECT_EQ(mails[i].Body(), cases[i].mailed);
    }
}

TEST_F(MailSenderTest, TheServerTextMayNameItsPort) {
    Start("smtp_sink.py");
    const std::string port = std::to_string(server->Port());
    dlg.Mail().m_strSmtpServer = "[127.0.0.1]:" + port;
    EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));
    Settle();
    EXPECT_TRUE(dlg.Mail().LastMailSent());
    EXPECT_EQ(Mails().size(), 1u);
    for (const char* text : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:2x", "[127.0.0.1", "[127.0.0.1]25"}) {
        SCOPED_TRACE(text);
        dlg.Mail().m_strSmtpServer = text;
        ExpectFailedMail("ERROR: Can't connect to SMTP server: %s. Error: fffffffe",
                         "\"" + std::string(text) + "\" is no host, host:port or [address]:port");
    }
}

TEST_F(MailSenderTest, EachFailureIsItsErrorLineAndOneInWordsAndNoMail) {
    const std::string refusedServer = RefusedServer();
    ASSERT_FALSE(refusedServer.empty());

    const struct {
        const char* name;
        std::vector<std::string> args;  // empty: no server at all
        const char* user;
        const char* status;
        const char* why;
        std::vector<std::string> verbs;
    } cases[] = {
        {"nobody listens", {}, "", "ERROR: Can't connect to SMTP server: %s. Error: fffffffe",
         "connect to %s: Connection refused", {}},
        {"greeting refused", {"--greeting", "554 no service"}, "", "ERROR: Can't connect to SMTP server: %s. Error: fffffdd6",
         "greeting of %s: the server answered 554 no service", {"QUIT"}},
        {"TLS that is none", {"--caps", "STARTTLS"}, "", "ERROR: Can't connect to SMTP server: %s. Error: fffffffb",
         "STARTTLS with %s: the TLS handshake failed, or the server's certificate is not trusted", {"EHLO", "STARTTLS"}},
        {"logon refused", {"--reply", "AUTH=535 no"}, "halvor",
         "ERROR: Can't Login to SMTP server: %s. Error: fffffde9", "logon as halvor: the server answered 535 no",
         {"EHLO", "AUTH", "QUIT"}},
        {"recipient refused", {"--reply", "RCPT=550 no such user"}, "", "ERROR: Can't Send email message. Error: fffffdda",
         "recipient <desk@example.com>: the server answered 550 no such user", {"EHLO", "MAIL", "RCPT", "QUIT"}},
        {"mail refused after its text", {"--reply", "END=552 too big"}, "",
         "ERROR: Can't Send email message. Error: fffffdd8", "mail data: the server answered 552 too big",
         {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case's server may still be recording what its client sent last (a refused TLS
        // hello): let it end before the record starts afresh.
        server.reset();
        std::remove(Record().c_str());
        dlg.Mail().m_strSmtpUser = c.user;
        if (c.args.empty()) {
            dlg.Mail().m_strSmtpServer = refusedServer;
        } else {
            Start("smtp_scripted.py", c.args);
        }
        ExpectFailedMail(c.status, c.why);
        EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), c.verbs.size()), c.verbs);
        // The password goes to the server only, never into what the operator sees.
        EXPECT_EQ(view.statusText.find("s3cret"), std::string::npos);
    }
}

TEST_F(MailSenderTest, NoLogonWithoutAUserAndALogonWithOne) {
    Start("smtp_scripted.py");
    EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));
    Settle();
    EXPECT_TRUE(dlg.Mail().LastMailSent());
    EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), 5), (std::vector<std::string>{"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}));

    std::remove(Record().c_str());
    dlg.Mail().m_strSmtpUser = "halvor";
    EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));
    Settle();
    EXPECT_TRUE(dlg.Mail().LastMailSent());
    EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), 6),
              (std::vector<std::string>{"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}));
    EXPECT_TRUE(Status().empty());
}

TEST_F(MailSenderTest, ASilentServerRunsIntoTheTimeOut) {
    // The sender's 30 s waits pass in 300 ms: short, yet long enough for a loaded machine to answer
    // the steps before the silent one.
    testsupport::FastClock fast(100);
    platform::ScopedClock scoped(fast);
    const struct {
        std::vector<std::string> args;
        const char* status;
        const char* why;
    } cases[] = {
        {{"--greeting", "none"}, "ERROR: Can't connect to SMTP server: %s. Error: fffffffd",
         "greeting of %s: the server did not answer within 30 seconds"},
        {{"--reply", "END=none"}, "ERROR: Can't Send email message. Error: fffffffd",
         "mail data: the server did not answer within 30 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Start("smtp_scripted.py", c.args);
        ExpectFailedMail(c.status, c.why);
    }
}

TEST_F(MailSenderTest, AStalledServerHoldsNoCallAndTheCloseCallsItsMailOff) {
    // The close's grace passes at once on this clock; the client's own time-outs keep their length.
    testsupport::SkipClock skip;
    platform::ScopedClock scoped(skip);
    dlg.Mail().m_strSmtpServer = StartStalledServer();
    dlg.Startup().m_strBaseDir = dir.Path();

    ASSERT_TRUE(dlg.SendPostieMail("desk@example.com", "FIRST", "text", 0));
    ASSERT_TRUE(AwaitStalledMails(1));
    // The server never answers the first mail, yet every call returns and queues its own.
    EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "SECOND", "text", 0));
    EXPECT_TRUE(dlg.SendPostieMail("desk@example.com", "THIRD", "text", 0));
    EXPECT_FALSE(dlg.Mail().WaitUntilIdle(std::chrono::milliseconds(0)));

    dlg.CloseDown();

    // The mail in hand is called off with the two behind it, without a line of its own.
    EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR: Email messages not sent at exit: 3", "Exiting Halvor32"}));
    EXPECT_FALSE(dlg.SendPostieMail("desk@example.com", "AFTER", "text", 0));
    EXPECT_TRUE(dlg.IsEnded());
}

TEST_F(MailSenderTest, TheCloseLetsQueuedMailGoOut) {
    Start("smtp_sink.py");
    dlg.Startup().m_strBaseDir = dir.Path();
    for (const char* slug : {"ONE", "TWO", "THREE"})
        ASSERT_TRUE(dlg.SendPostieMail("desk@example.com", slug, slug, 0));

    dlg.CloseDown();

    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 3u);
    EXPECT_EQ(mails[2].Header("Subject"), "THREE");
    EXPECT_EQ(Status(), std::vector<std::string>{"Exiting Halvor32"});
}

TEST_F(MailSenderTest, AFullQueueIsToldOncePerSpellAndLaterMailGoesOutInOrder) {
    testsupport::SkipClock skip;
    platform::ScopedClock scoped(skip);
    const std::string stalledServer = StartStalledServer();
    Start("smtp_sink.py");
    const std::string sinkServer = dlg.Mail().m_strSmtpServer;

    int next = 0;
    auto queueToSink = [&] {
        dlg.Mail().m_strSmtpServer = sinkServer;
        return dlg.SendPostieMail("desk@example.com", "SLUG " + std::to_string(next++), "text", 0);
    };
    for (std::size_t spell = 1; spell <= 2; ++spell) {
        SCOPED_TRACE(spell);
        // One mail held by a server that never answers it, and a full queue behind it.
        dlg.Mail().m_strSmtpServer = stalledServer;
        ASSERT_TRUE(dlg.SendPostieMail("held@example.com", "HELD", "text", 0));
        ASSERT_TRUE(AwaitStalledMails(spell));
        for (std::size_t i = 0; i < CStationMail::kMaxQueuedMails; ++i)
            ASSERT_TRUE(queueToSink());
        EXPECT_FALSE(dlg.SendPostieMail("late@example.com", "DROPPED", "text", 0));
        EXPECT_FALSE(dlg.SendPostieMail("later@example.com", "DROPPED", "text", 0));

        // The held mail runs into its time-out; the queue drains and takes mail again. A hundred
        // mails to the sink take a while in a sanitizer build on a loaded machine.
        skip.Skip(platform::SmtpClient::kTimeoutMs);
        Settle(std::chrono::minutes(2));
        ASSERT_TRUE(queueToSink());
        Settle();
    }

    const std::string timedOut =
        "Mail to held@example.com not sent: sender <halvor32@example.com>: the server did not answer within 30 seconds";
    EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR: Mail queue full: mail to late@example.com not sent",
                                                  "ERROR: Can't Send email message. Error: fffffffd", timedOut,
                                                  "ERROR: Mail queue full: mail to late@example.com not sent",
                                                  "ERROR: Can't Send email message. Error: fffffffd", timedOut}));
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), static_cast<std::size_t>(next));
    for (std::size_t i = 0; i < mails.size(); ++i)
        ASSERT_EQ(mails[i].Header("Subject"), "SLUG " + std::to_string(i));
}

// On loopback a logon in clear is allowed (NoLogonWithoutAUserAndALogonWithOne shows the AUTH
// going); here the client trusts no peer, as it would a server elsewhere that offers no TLS.
TEST_F(MailSenderTest, WithoutTlsAwayFromThisMachineMailGoesWithoutLoggingOnAndALineSaysSoOncePerSpell) {
    Start("smtp_scripted.py");
    dlg.Mail().m_strSmtpUser = "halvor";
    const std::string line = "ERROR: Can't Login to SMTP server: " + dlg.Mail().m_strSmtpServer +
                             " without TLS. Mail goes without logging on.";
    const std::vector<std::string> withoutLogon{"EHLO", "MAIL", "RCPT", "DATA", "QUIT"};
    const std::vector<std::string> withLogon{"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"};
    const struct {
        const char* name;
        bool trusted;
        std::vector<std::string> lines;
        std::vector<std::string> verbs;
    } mails[] = {
        {"first without TLS", false, {line}, withoutLogon},
        {"the spell goes on", false, {}, withoutLogon},
        {"a logon ends it", true, {}, withLogon},
        {"a new spell", false, {line}, withoutLogon},
    };
    std::vector<std::string> verbs;
    for (const auto& mail : mails) {
        SCOPED_TRACE(mail.name);
        // The sender is idle between mails, so the rule changes under no one's feet.
        if (mail.trusted)
            dlg.Mail().ClientForTests().SetLogonInClearRule(platform::LogonInClearAllowed);
        else
            dlg.Mail().ClientForTests().SetLogonInClearRule([](const sockaddr_storage&) { return false; });
        dlg.m_nLastStatusLine = CStatusLog::kStatusRingSize - 1;
        dlg.m_StatusLines.fill("");
        ASSERT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));
        Settle();
        EXPECT_TRUE(dlg.Mail().LastMailSent());
        EXPECT_EQ(Status(), mail.lines);
        verbs.insert(verbs.end(), mail.verbs.begin(), mail.verbs.end());
        EXPECT_EQ(testsupport::AwaitScriptedVerbs(Record(), verbs.size()), verbs);
    }
    EXPECT_EQ(view.statusText.find("s3cret"), std::string::npos);
}

TEST_F(MailSenderTest, TheTickAddsTheSendersStatusLines) {
    dlg.Mail().m_strSmtpServer = RefusedServer();
    ASSERT_NE(dlg.Mail().m_strSmtpServer, "");
    const std::string line = "ERROR: Can't connect to SMTP server: " + dlg.Mail().m_strSmtpServer + ". Error: fffffffe";

    ASSERT_TRUE(dlg.SendPostieMail("desk@example.com", "SLUG", "text", 0));
    ASSERT_TRUE(dlg.Mail().WaitUntilIdle(testsupport::kWaitLimit));
    EXPECT_FALSE(testsupport::HasStatusLine(dlg, line));
    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    EXPECT_TRUE(testsupport::HasStatusLine(dlg, line));
}

// The pipeline's mail: a service numbered 7 of wire type 2 over a new wire store, fed whole
// stories whose first line is the slug.
class PipelineMailTest : public MailSenderTest {
protected:
    PipelineMailTest() {
        testsupport::OpenNewStore(dlg, dir / "WIRE.DAT", dir / "WIRE.IDX");
        service.m_nServiceNumber = 7;
        service.m_nWireType = 2;
        service.ResetStory();
        service.m_strGoodStoriesEmailTo = "good@example.com";
        service.m_strFilteredStoriesEmailTo = "filtered@example.com";
        service.m_strIdleEmailTo = "idle@example.com";
        service.m_nLastStoryTick = platform::Clock().MonotonicMs();
    }

    void Feed(const std::string& story) {
        service.reads.push_back(story);
        dlg.ProcessService(&service, false);
    }

    testsupport::FeedService service{testsupport::FeedService::Feed::WholeStories};
};

TEST_F(PipelineMailTest, KeptAndFilteredStoriesGoToTheirOwnAddresses) {
    Start("smtp_sink.py");
    dlg.Pipeline().m_Filters[0] = ParseStoryFilter("2,*,*,NOT,REJECT");
    service.m_bMailGoodStories = 1;
    service.m_bMailFilteredStories = 1;
    Feed("KEEP THIS\r\nFirst story.\r\n");
    Feed("REJECT THAT\r\nSecond story.\r\n");
    service.m_bMailGoodStories = 0;
    service.m_bMailFilteredStories = 0;
    Feed("KEEP QUIETLY\r\nThird story.\r\n");
    Feed("REJECT QUIETLY\r\nFourth story.\r\n");
    Settle();

    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].to, "good@example.com");
    EXPECT_EQ(mails[0].Header("Subject"), "KEEP THIS");
    EXPECT_EQ(mails[0].Body(), "KEEP THIS\r\nFirst story.\r\n");
    EXPECT_EQ(mails[1].to, "filtered@example.com");
    EXPECT_EQ(mails[1].Header("Subject"), "REJECT THAT");
    EXPECT_EQ(mails[1].Body(), "REJECT THAT\r\nSecond story.\r\n");
    const auto lines = Status();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Received KEEP THIS"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Story Filtered Out: z, u, REJECT THAT"), lines.end());
}

TEST_F(PipelineMailTest, AFailedMailDoesNotStopTheStory) {
    Start("smtp_scripted.py", {"--reply", "RCPT=550 no such user"});
    service.m_bMailGoodStories = 1;
    Feed("KEEP THIS\r\nFirst story.\r\n");
    Settle();
    // The mail goes out after the story is stored, so its failure is told after it.
    EXPECT_EQ(Status(), (std::vector<std::string>{
                            "Received KEEP THIS", "ERROR: Can't Send email message. Error: fffffdda",
                            "Mail to good@example.com not sent: recipient <good@example.com>: the server answered 550 no such user"}));
    EXPECT_EQ(dlg.Pipeline().m_nStoriesWritten, 1u);
}

TEST_F(PipelineMailTest, OneIdleWarningPerIdleSpell) {
    platform::ManualClock clock(1700000000, 5000);
    platform::ScopedClock scoped(clock);
    Start("smtp_sink.py");
    service.m_nMaxIdleMs = 60000;
    service.m_nLastStoryTick = clock.MonotonicMs();

    auto tick = [&](std::uint64_t ms) {
        clock.Advance(ms);
        dlg.ProcessService(&service, false);
        Settle();
        return Mails().size();
    };
    EXPECT_EQ(tick(60000), 0u);  // a full minute is not yet more than one
    EXPECT_EQ(tick(1), 1u);
    EXPECT_EQ(tick(250), 1u);
    EXPECT_EQ(tick(600000), 1u);
    service.reads.push_back("NEWS\r\ntext\r\n");
    EXPECT_EQ(tick(250), 1u);
    EXPECT_EQ(tick(60000), 1u);
    EXPECT_EQ(tick(1), 2u);

    for (const auto& mail : Mails()) {
        EXPECT_EQ(mail.to, "idle@example.com");
        EXPECT_EQ(mail.Header("Subject"), "Service7 has not received a feed in 1 minutes");
        EXPECT_EQ(mail.Body(), "Service7 has not received a feed in 1 minutes\r\n");
    }
}

TEST_F(MailSenderTest, StartUpMailsItsNoticeWhenAsked) {
    platform::ManualClock clock(platform::MakeLocalTime(2024, 3, 5, 7, 9, 30));
    platform::ScopedClock scoped(clock);
    Start("smtp_sink.py");
    {
        testsupport::ScopedBaseFolder base(dir.Path());
        testsupport::WriteFileBytes(dir / "HALVFEED/HALVFEED.INI",
                                    "[Postiex]\r\nSMTP Server=" + dlg.Mail().m_strSmtpServer +
                                        "\r\nUser ID=\r\nEmail From=station@example.com\r\n"
                                        "Send Startup Via Postie=Yes\r\n"
                                        "Startup Email To=boss@example.com\r\n");
        const char* words[] = {"halvor32", "NoSplash"};
        CHalvor32Dlg started(view);
        g_theApp.InitInstance(2, words, started, [](CHalvor32Dlg&) {});
        // On this clock a close's grace passes at once: let the mail go out first.
        EXPECT_TRUE(started.Mail().WaitUntilIdle(testsupport::kWaitLimit));
    }

    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "station@example.com");
    EXPECT_EQ(mails[0].to, "boss@example.com");
    EXPECT_EQ(mails[0].Header("Subject"), "Halvor is starting up 3/5/2024 07:09");
    EXPECT_EQ(mails[0].Body(), "Halvor is starting up 3/5/2024 07:09\r\n");
}

} // namespace
