// The URL input against tests/servers/http_server.py on loopback, its poll interval on a clock the
// test moves.
#include "capture/UrlInput.h"

#include "app/Controls.h"
#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "foundation/UrlCoding.h"
#include "platform/Clock.h"
#include "support/HttpTestServer.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using testsupport::HttpTestServer;
using testsupport::StatusLines;

constexpr int kIntervalMs = 60000;
constexpr std::uint64_t kTickMs = 250;

class UrlInputTest : public ::testing::Test {
protected:
    UrlInputTest() : useClock(clock) { context.settings.m_nMinRssDelayMs = kIntervalMs; }

    // A service of `wireType` (none: no end markers) reading `url`, numbered 7.
    std::unique_ptr<CComWireService> Service(const std::string& url, int wireType = -1) {
        auto service = wireType < 0 ? std::make_unique<CComWireService>(context)
                                    : std::make_unique<CComWireService>(context, wireType);
        service->m_nServiceNumber = 7;
        service->ConfigureInput("118," + url, 100);
        return service;
    }

    // One poll as the timer makes it; when it started a request, the tick right after its answer
    // is in as well, since the request runs on the input's own thread.
    static bool PollInput(CComWireService& service, bool feed) {
        const std::uint8_t* raw = nullptr;
        int count = 0;
        if (service.ReadInput(&raw, &count, feed))
            return true;
        auto* input = dynamic_cast<CUrlInput*>(service.Input());
        if (input == nullptr || !input->RequestInFlight())
            return false;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return input->AnswerReady(); }));
        return service.ReadInput(&raw, &count, feed);
    }

    // One poll (PollInput); the story's text when one completed, else "-".
    static std::string Poll(CComWireService& service) {
        if (!PollInput(service, true))
            return "-";
        std::string story(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
        service.ResetStory();
        return story;
    }

    platform::ManualClock clock{1700000000, 5000};
    platform::ScopedClock useClock;
    testsupport::ServiceContext context;
};

TEST_F(UrlInputTest, PollsAtOnceThenOncePerIntervalAndAFailedRequestWaitsToo) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss>first</rss>");
    auto service = Service(server.Url("/feed.xml"));
    ASSERT_NE(dynamic_cast<CUrlInput*>(service->Input()), nullptr);

    EXPECT_EQ(Poll(*service), "<rss>first</rss>");
    EXPECT_EQ(context.view.Box(app::controls::kStaticLastChecked),
              "Time last checked: " + platform::FormatTimeC("%H:%M:%S", platform::LocalTime(clock.Now())));
    server.SetFixture("feed.xml", "<rss>second</rss>");
    // A tick every 250 ms for a whole interval: not one more request.
    for (std::uint64_t waited = kTickMs; waited < kIntervalMs; waited += kTickMs) {
        clock.Advance(kTickMs);
        ASSERT_EQ(Poll(*service), "-") << waited;
    }
    EXPECT_EQ(server.Requests().size(), 1u);
    clock.Advance(kTickMs);
    EXPECT_EQ(Poll(*service), "<rss>second</rss>");
    EXPECT_EQ(server.Requests().size(), 2u);

    // An answer other than 200 waits its interval as well.
    server.SetFixture("feed.xml", "");
    service->m_strInput = server.Url("/status/500");
    clock.Advance(kIntervalMs);
    EXPECT_EQ(Poll(*service), "-");
    clock.Advance(kIntervalMs - 1);
    EXPECT_EQ(Poll(*service), "-");
    EXPECT_EQ(server.Requests().size(), 3u);

    // So does a server that cannot be reached; the spell of failures the 500 began goes on
    // without another line, and the next document read ends it.
    const std::vector<std::string> linesBefore = StatusLines(context.log);
    service->m_strInput = "http://127.0.0.1:1/feed.xml";
    clock.Advance(1);
    EXPECT_EQ(Poll(*service), "-");
    auto* input = static_cast<CUrlInput*>(service->Input());
    EXPECT_EQ(input->m_nLastUrlPoll, clock.MonotonicMs());
    service->m_strInput = server.Url("/feed.xml");
    clock.Advance(kIntervalMs - 1);
    EXPECT_EQ(Poll(*service), "-");
    EXPECT_EQ(server.Requests().size(), 3u);
    clock.Advance(1);
    EXPECT_EQ(Poll(*service), "-");  // the fixture is empty now: no story
    EXPECT_EQ(server.Requests().size(), 4u);
    std::vector<std::string> expected = linesBefore;
    expected.push_back("Service7 reads " + server.Url("/feed.xml") + " again");
    EXPECT_EQ(StatusLines(context.log), expected);
}

TEST_F(UrlInputTest, ReportsTheFirstSuccessOnceAndEveryFailedRead) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss/>");
    auto service = Service(server.Url("/missing.xml"));

    EXPECT_EQ(Poll(*service), "-");
    service->m_strInput = server.Url("/feed.xml");
    for (int poll = 0; poll < 2; ++poll) {
        clock.Advance(kIntervalMs);
        EXPECT_EQ(Poll(*service), "<rss/>");
    }
    service->m_strInput = server.Url("/missing.xml");
    clock.Advance(kIntervalMs);
    EXPECT_EQ(Poll(*service), "-");
    // Each failed read has its line; each spell of them also one that says why, and one at its end.
    const std::string why = "Service7 cannot read " + server.Url("/missing.xml") + ": the server answered with status 404";
    EXPECT_EQ(StatusLines(context.log),
              (std::vector<std::string>{"Service7 failed to read RSS file.\n", why,
                                        "Service7 reads " + server.Url("/feed.xml") + " again",
                                        "Service7 successfully opened the RSS file.\n",
                                        "Service7 failed to read RSS file.\n", why}));
}

TEST_F(UrlInputTest, AServerThatHoldsItsAnswerHoldsUpNoPoll) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss>late</rss>");
    auto service = Service(server.Url("/held/feed.xml"));
    auto* input = static_cast<CUrlInput*>(service->Input());
    const std::uint8_t* raw = nullptr;
    int count = 0;

    // The due poll starts the request and returns; every poll while it hangs feeds nothing, and
    // no second request goes out, not even once the interval is over.
    EXPECT_FALSE(service->ReadStory(&raw, &count));
    EXPECT_TRUE(input->RequestInFlight());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == 1; }));
    const std::uint64_t started = clock.MonotonicMs();
    for (std::uint64_t step : {kTickMs, kTickMs, static_cast<std::uint64_t>(kIntervalMs)}) {
        clock.Advance(step);
        EXPECT_FALSE(service->ReadStory(&raw, &count));
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(input->m_nLastUrlPoll, started);
    EXPECT_TRUE(StatusLines(context.log).empty());

    // The answer comes: the next poll takes it as the new block, with the first success's line.
    server.Release("feed.xml");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return input->AnswerReady(); }));
    EXPECT_EQ(Poll(*service), "<rss>late</rss>");
    EXPECT_FALSE(input->RequestInFlight());
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{"Service7 successfully opened the RSS file.\n"});
    // The interval runs from the poll that started the request, which is long over.
    EXPECT_EQ(Poll(*service), "<rss>late</rss>");
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(UrlInputTest, StopCallsOffARequestThatGetsNoAnswer) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    auto service = Service(server.Url("/silent"));
    auto* input = static_cast<CUrlInput*>(service->Input());
    const std::uint8_t* raw = nullptr;
    int count = 0;
    EXPECT_FALSE(service->ReadStory(&raw, &count));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == 1; }));

    // Stop returns once the request's thread has ended; the close reads no new block, so the
    // failed answer is never taken and no line is written.
    service->RequestStop();
    service->Stop();
    EXPECT_TRUE(input->AnswerReady());
    service->StopReadingBlocks();
    EXPECT_FALSE(service->ReadStory(&raw, &count));
    EXPECT_TRUE(StatusLines(context.log).empty());

    // A service that goes with its request still hanging takes the request's thread with it.
    auto hanging = Service(server.Url("/silent"));
    EXPECT_FALSE(hanging->ReadStory(&raw, &count));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == 2; }));
    hanging.reset();
}

TEST(UrlCredentialsTest, TakenOnlyWhenTheAtSignStandsBeforeThePath) {
    struct Case {
        const char* url;
        bool found;
        const char* user;
        const char* password;
        const char* shown;
    } cases[] = {
        {"http://reader:pa55@feeds.example/rss.xml", true, "reader", "pa55", "http://feeds.example/rss.xml"},
        {"https://reader:p:w@feeds.example:8443/x", true, "reader", "p:w", "https://feeds.example:8443/x"},
        {"http://reader:@feeds.example", true, "reader", "", "http://feeds.example"},
        // An at-sign in the path is no password, the port no user.
        {"http://feeds.example:8080/news/@latest.xml", false, "", "", "http://feeds.example:8080/news/@latest.xml"},
        {"http://feeds.example/a:b@c", false, "", "", "http://feeds.example/a:b@c"},
        // A user alone is no credentials to send, and is not shown either.
        {"http://reader@feeds.example/rss.xml", false, "", "", "http://feeds.example/rss.xml"},
        {"http:reader:pw@feeds.example", false, "", "", "http:reader:pw@feeds.example"},
    };
    for (const Case& c : cases) {
        std::string user = "-";
        std::string password = "-";
        EXPECT_EQ(CredentialsInUrl(c.url, user, password), c.found) << c.url;
        if (c.found) {
            EXPECT_EQ(user, c.user) << c.url;
            EXPECT_EQ(password, c.password) << c.url;
        }
        EXPECT_EQ(MaskPathPassword(c.url), c.shown) << c.url;
    }
}

TEST_F(UrlInputTest, CredentialsInTheUrlGoAsBasicAuthenticationUnlessTheSettingHasSome) {
    HttpTestServer server({.tls = false, .auth = "reader:pa55"});
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss>private</rss>");
    const std::string port = std::to_string(server.Port());

    auto service = Service("http://reader:pa55@127.0.0.1:" + port + "/private/feed.xml");
    EXPECT_EQ(Poll(*service), "<rss>private</rss>");
    EXPECT_EQ(service->m_strUrlUser, "reader");
    EXPECT_EQ(service->m_strUrlPassword, "pa55");

    // Configured credentials win over those in the URL.
    auto configured = Service("http://reader:pa55@127.0.0.1:" + port + "/private/feed.xml,other,wrong");
    EXPECT_EQ(Poll(*configured), "-");
    const std::vector<std::string> refused = StatusLines(context.log);
    ASSERT_GE(refused.size(), 2u);
    EXPECT_EQ(refused[refused.size() - 2], "Service7 failed to read RSS file.\n");
    EXPECT_EQ(refused.back(), "Service7 cannot read http://127.0.0.1:" + port +
                                  "/private/feed.xml: the server answered with status 401");

    // A path with an at-sign leaves the port where it is and sends nothing.
    server.SetFixture("a@b.xml", "<rss>at</rss>");
    auto atInPath = Service("http://127.0.0.1:" + port + "/a@b.xml");
    EXPECT_EQ(Poll(*atInPath), "<rss>at</rss>");
    EXPECT_TRUE(atInPath->m_strUrlUser.empty());
    EXPECT_TRUE(atInPath->m_strUrlPassword.empty());

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic cmVhZGVyOnBhNTU=");
    EXPECT_EQ(requests[0].Header("User-Agent"), "My Session");
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic b3RoZXI6d3Jvbmc=");
    EXPECT_EQ(requests[2].Header("Authorization"), "<none>");
    EXPECT_EQ(requests[2].target, "/a@b.xml");
    // Neither the status lines nor the service list show a password.
    EXPECT_EQ(ServiceDisplayText("118,http://reader:pa55@127.0.0.1:" + port + "/private/feed.xml,other,wrong"),
              "118,http://127.0.0.1:" + port + "/private/feed.xml");
}

TEST_F(UrlInputTest, ALongDocumentIsCutToTheBlock) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    std::string document(2500000, 'x');
    for (std::size_t i = 0; i < document.size(); i += 1000)
        document[i] = static_cast<char>('a' + i / 1000 % 26);
    server.SetFixture("big.xml", document);
    auto service = Service(server.Url("/big.xml"));
    ASSERT_TRUE(PollInput(*service, false));
    EXPECT_EQ(service->m_nInputCount, CComWireService::kInputBufferSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(service->m_InputBuffer.get()),
                          static_cast<std::size_t>(service->m_nInputCount)),
              document.substr(0, CComWireService::kInputBufferSize));
}

// The cut loses the end of the document, where a feed keeps its oldest items: said once while
// documents come cut, again after one came whole.
TEST_F(UrlInputTest, ACutDocumentIsReportedOncePerSpell) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    const std::string cut =
        "Service7 read only the first 2000000 bytes of the RSS file; the items after them are not read.\n";
    auto service = Service(server.Url("/feed.xml"));
    const struct {
        std::size_t size;
        long linesSoFar;
    } polls[] = {
        {CComWireService::kInputBufferSize + 1, 1},
        {CComWireService::kInputBufferSize + 500000, 1},
        {1000, 1},
        {CComWireService::kInputBufferSize + 1, 2},
    };
    for (const auto& poll : polls) {
        server.SetFixture("feed.xml", std::string(poll.size, 'x'));
        clock.Advance(kIntervalMs);
        ASSERT_TRUE(PollInput(*service, false));
        const std::vector<std::string> lines = StatusLines(context.log);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), cut), poll.linesSoFar) << poll.size;
    }
}

TEST_F(UrlInputTest, OneStoryPerPollAndNoneWithCaptureOff) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    // Two stories, each ended by EOT, in one document.
    server.SetFixture("wire.txt", "\x16\x16\x01one\x04\x16\x16\x01two\x04");
    auto service = Service(server.Url("/wire.txt"), 0);

    EXPECT_EQ(Poll(*service), "\x16\x16\x01one\x04");
    clock.Advance(kTickMs);
    EXPECT_EQ(Poll(*service), "-");  // the rest waits for no one: the next poll drops it
    server.SetFixture("wire.txt", "\x16\x16\x01three\x04");
    clock.Advance(kIntervalMs);
    EXPECT_EQ(Poll(*service), "\x16\x16\x01three\x04");

    service->m_bCaptureEnabled = 0;
    clock.Advance(kIntervalMs);
    EXPECT_EQ(Poll(*service), "-");
    EXPECT_EQ(service->m_nInputCount, 0);
    EXPECT_EQ(server.Requests().size(), 3u);
}

} // namespace
