// The HTTP layer against tests/servers/http_server.py on loopback, plain and over TLS.
#include "platform/HttpClient.h"
#include "support/HttpTestServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using platform::HttpGet;
using platform::HttpRequest;
using platform::HttpResponse;
using testsupport::HttpTestServer;

constexpr std::size_t kLimit = 2000000;

HttpRequest Get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.agent = "My Session";
    request.byteLimit = kLimit;
    return request;
}

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetHttpCaFile(""); }
};

TEST_F(HttpClientTest, GetsAFixtureAndSaysWhoItIs) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss>one</rss>");

    HttpRequest request = Get(server.Url("/feed.xml?x=1&y=2"));
    HttpResponse response = HttpGet(request);
    EXPECT_EQ(response.outcome, HttpResponse::Answered);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<rss>one</rss>");
    EXPECT_FALSE(response.limitReached);

    request.agent = "Halvor Session2";
    request.http10 = true;
    EXPECT_EQ(HttpGet(request).body, "<rss>one</rss>");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/feed.xml?x=1&y=2");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_FALSE(requests[0].tls);
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(requests[0].Header("User-Agent"), "My Session");
    EXPECT_EQ(requests[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
    EXPECT_EQ(requests[0].Header("Authorization"), "<none>");
    EXPECT_EQ(requests[1].version, "HTTP/1.0");
    EXPECT_EQ(requests[1].Header("User-Agent"), "Halvor Session2");
}

TEST_F(HttpClientTest, StatusOtherThan200IsAnAnswerWithoutBody) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    const std::pair<const char*, long> cases[] = {
        {"/status/404", 404}, {"/status/500", 500}, {"/status/204", 204}, {"/missing.xml", 404}};
    for (const auto& [path, status] : cases) {
        SCOPED_TRACE(path);
        const HttpResponse response = HttpGet(Get(server.Url(path)));
        EXPECT_EQ(response.outcome, HttpResponse::Answered);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "");
        EXPECT_FALSE(response.limitReached);
    }
}

TEST_F(HttpClientTest, CredentialsGoAsBasicAuthenticationNeverFromTheUrl) {
    HttpTestServer server({.tls = false, .auth = "feeds:s3cr3t"});
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "private feed");

    HttpRequest request = Get(server.Url("/private/feed.xml"));
    request.user = "feeds";
    request.password = "s3cr3t";
    HttpResponse response = HttpGet(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "private feed");

    request.password = "wrong";
    EXPECT_EQ(HttpGet(request).status, 401);
    EXPECT_EQ(HttpGet(Get(server.Url("/private/feed.xml"))).status, 401);
    // Written into the URL, they are the caller's to take out and hand over.
    response = HttpGet(Get("http://feeds:s3cr3t@127.0.0.1:" + std::to_string(server.Port()) + "/private/feed.xml"));
    EXPECT_EQ(response.outcome, HttpResponse::Answered);
    EXPECT_EQ(response.status, 401);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic ZmVlZHM6czNjcjN0");
    EXPECT_EQ(requests[2].Header("Authorization"), "<none>");
    EXPECT_EQ(requests[3].Header("Authorization"), "<none>");
}

TEST_F(HttpClientTest, BodyIsCutAtTheLimitAndTheCutCountsAsAnAnswer) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    std::string big(2500000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char>('a' + i % 26);
    server.SetFixture("big.html", big);
    server.SetFixture("exact.html", big.substr(0, 200000));
    server.SetFixture("small.html", big.substr(0, 199999));

    HttpResponse response = HttpGet(Get(server.Url("/big.html")));
    EXPECT_EQ(response.outcome, HttpResponse::Answered);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.limitReached);
    EXPECT_EQ(response.body.size(), kLimit);
    EXPECT_TRUE(response.body == big.substr(0, kLimit));

    struct Case {
        const char* path;
        bool limitReached;
    } cases[] = {{"/big.html", true}, {"/exact.html", true}, {"/small.html", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request = Get(server.Url(c.path));
        request.byteLimit = 200000;
        response = HttpGet(request);
        EXPECT_EQ(response.outcome, HttpResponse::Answered);
        EXPECT_EQ(response.limitReached, c.limitReached);
        EXPECT_TRUE(response.body == big.substr(0, std::min<std::size_t>(200000, response.body.size())));
        EXPECT_EQ(response.body.size(), c.limitReached ? 200000u : 199999u);
    }
}

TEST_F(HttpClientTest, TlsIsVerifiedAgainstTheTrustedCertificates) {
    HttpTestServer server({.tls = true, .auth = {}});
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "secure feed");

    // Our test certificate is in no system store.
    HttpResponse response = HttpGet(Get(server.Url("/feed.xml")));
    EXPECT_EQ(response.outcome, HttpResponse::Failed);
    EXPECT_FALSE(response.timedOut);

    platform::SetHttpCaFile(server.CaFile());
    response = HttpGet(Get(server.Url("/feed.xml")));
    EXPECT_EQ(response.outcome, HttpResponse::Answered);
    EXPECT_EQ(response.body, "secure feed");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(HttpClientTest, RedirectsStayWithinHttpAndHttpsAndNeverLeaveTls) {
    HttpTestServer plain({.tls = false, .auth = "feeds:s3cr3t"});
    HttpTestServer secure({.tls = true, .auth = "feeds:s3cr3t"});
    ASSERT_TRUE(plain.IsReady());
    ASSERT_TRUE(secure.IsReady());
    platform::SetHttpCaFile(secure.CaFile());
    plain.SetFixture("feed.xml", "plain feed");
    secure.SetFixture("feed.xml", "secure feed");

    struct Case {
        std::string url;
        HttpResponse::Outcome outcome;
        std::string body;
    } cases[] = {
        {plain.Url("/redirect/302?" + plain.Url("/feed.xml")), HttpResponse::Answered, "plain feed"},
        {plain.Url("/redirect/301?" + secure.Url("/feed.xml")), HttpResponse::Answered, "secure feed"},
        {secure.Url("/redirect/302?" + secure.Url("/feed.xml")), HttpResponse::Answered, "secure feed"},
        {secure.Url("/redirect/302?" + plain.Url("/feed.xml")), HttpResponse::Failed, ""},
        {plain.Url("/redirect/302?ftp://127.0.0.1:" + std::to_string(plain.Port()) + "/feed.xml"),
         HttpResponse::Failed, ""},
        {plain.Url("/redirect/302?file:///etc/hostname"), HttpResponse::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const HttpResponse response = HttpGet(Get(c.url));
        EXPECT_EQ(response.outcome, c.outcome);
        EXPECT_EQ(response.body, c.body);
    }
    // Neither the downgrade nor the other schemes were fetched.
    EXPECT_EQ(plain.Requests().size(), 5u);

    // Credentials stay with the server they were given for.
    HttpRequest request = Get(plain.Url("/redirect/302?" + secure.Url("/private/feed.xml")));
    request.user = "feeds";
    request.password = "s3cr3t";
    const HttpResponse response = HttpGet(request);
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(plain.Requests().back().Header("Authorization"), "Basic ZmVlZHM6czNjcjN0");
    EXPECT_EQ(secure.Requests().back().Header("Authorization"), "<none>");
}

TEST_F(HttpClientTest, StalledOrSilentServerEndsInTheTimeOut) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    for (const char* path : {"/stall", "/silent"}) {
        SCOPED_TRACE(path);
        HttpRequest request = Get(server.Url(path));
        request.timeoutMs = 300;
        const HttpResponse response = HttpGet(request);
        EXPECT_EQ(response.outcome, HttpResponse::Failed);
        EXPECT_TRUE(response.timedOut);
        EXPECT_EQ(response.body, "");
    }
    EXPECT_EQ(HttpRequest{}.connectTimeoutMs, 10000u);
    EXPECT_EQ(HttpRequest{}.timeoutMs, 30000u);
}

TEST_F(HttpClientTest, WhatIsNoHttpUrlIsNeverRequested) {
    for (const char* url : {"", "feed.xml", "127.0.0.1/feed.xml", "ftp://127.0.0.1/feed.xml", "file:///etc/hostname",
                            "http://", "http://127.0.0.1:99999/", "http://127.0.0.1/a b"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(HttpGet(Get(url)).outcome, HttpResponse::BadUrl);
        EXPECT_FALSE(platform::IsHttpUrl(url));
    }
    EXPECT_TRUE(platform::IsHttpUrl("HTTPS://feeds.example:8443/rss.xml"));
    EXPECT_TRUE(platform::IsHttpUrl("http://reader:pa55@127.0.0.1/feed.xml"));
}

TEST_F(HttpClientTest, RequestOnAThreadIsTakenOnceItsAnswerIsIn) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    server.SetFixture("feed.xml", "<rss>held</rss>");
    platform::HttpGetThread get;
    EXPECT_FALSE(get.Busy());
    EXPECT_FALSE(get.Take());

    ASSERT_TRUE(get.Start(Get(server.Url("/held/feed.xml"))));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == 1; }));
    EXPECT_TRUE(get.Busy());
    EXPECT_FALSE(get.Ready());
    EXPECT_FALSE(get.Take());
    // One at a time: the next one waits until this answer is taken.
    EXPECT_FALSE(get.Start(Get(server.Url("/feed.xml"))));

    server.Release("feed.xml");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return get.Ready(); }));
    EXPECT_FALSE(get.Start(Get(server.Url("/feed.xml"))));
    std::optional<HttpResponse> response = get.Take();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "<rss>held</rss>");
    EXPECT_FALSE(get.Busy());
    EXPECT_FALSE(get.Take());

    // Another request, and no trace of the first.
    ASSERT_TRUE(get.Start(Get(server.Url("/status/404"))));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return get.Ready(); }));
    response = get.Take();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClientTest, StopCallsOffARequestThatGetsNoAnswer) {
    HttpTestServer server;
    ASSERT_TRUE(server.IsReady());
    std::size_t sent = 0;
    for (const char* path : {"/silent", "/stall"}) {
        SCOPED_TRACE(path);
        platform::HttpGetThread get;
        ASSERT_TRUE(get.Start(Get(server.Url(path))));
        ++sent;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests().size() == sent; }));
        EXPECT_FALSE(get.Ready());
        // Stop returns once the thread has ended: the answer, a failed one, is there.
        get.Stop();
        EXPECT_TRUE(get.Ready());
        const std::optional<HttpResponse> response = get.Take();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->outcome, HttpResponse::Failed);
        EXPECT_FALSE(response->timedOut);
        EXPECT_EQ(response->body, "");
        // Nothing starts after a stop.
        EXPECT_FALSE(get.Start(Get(server.Url("/feed.xml"))));
        EXPECT_FALSE(get.Busy());
    }
    // A request still running when its owner goes is called off too.
    {
        platform::HttpGetThread get;
        ASSERT_TRUE(get.Start(Get(server.Url("/silent"))));
    }
    // A stop asked for before the request started leaves it unsent.
    platform::HttpGetThread early;
    early.RequestStop();
    EXPECT_FALSE(early.Start(Get(server.Url("/feed.xml"))));
}

TEST_F(HttpClientTest, ClosedPortFailsAtOnce) {
    int port = 0;
    {
        HttpTestServer gone;
        ASSERT_TRUE(gone.IsReady());
        port = gone.Port();
    }
    const HttpResponse response = HttpGet(Get("http://127.0.0.1:" + std::to_string(port) + "/feed.xml"));
    EXPECT_EQ(response.outcome, HttpResponse::Failed);
    EXPECT_FALSE(response.timedOut);
}

} // namespace

namespace {

TEST(HttpOriginTest, SchemeHostAndPortMustAllAgree) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://feeds.example/rss", "http://FEEDS.example/story/1.html?x=1", true},
        {"http://feeds.example/rss", "http://feeds.example:80/story", true},
        {"https://feeds.example/rss", "https://feeds.example:443/story", true},
        {"http://u:p@feeds.example/rss", "http://feeds.example/story", true},
        {"http://feeds.example/rss", "https://feeds.example/story", false},
        {"http://feeds.example/rss", "http://feeds.example:8080/story", false},
        {"http://feeds.example/rss", "http://www.feeds.example/story", false},
        {"http://feeds.example/rss", "ftp://feeds.example/story", false},
        {"http://feeds.example/rss", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SameHttpOrigin(c.a, c.b), c.same) << c.a << " " << c.b;
}

} // namespace
