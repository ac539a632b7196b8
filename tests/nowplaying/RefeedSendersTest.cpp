// The refeed step of a good story against real targets: a pseudo-terminal as the COM refeed port,
// a UDP socket and the HTTP test server on loopback, and a file in a temporary folder.
#include "nowplaying/RefeedSenders.h"

#include "capture/ComPort.h"
#include "capture/ComWireService.h"
#include "nowplaying/UrlRefeedRequests.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/SerialDevice.h"
#include "support/FastClock.h"
#include "support/HttpTestServer.h"
#include "support/PseudoTerminal.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/UdpReceiver.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class RefeedSendersTest : public ::testing::Test {
protected:
    // Writes ports.ini mapping COM2 to the pseudo-terminal's slave side and points the platform at
    // it, so opening port 2 reaches the terminal. The four fields set here are the story every
    // test sends unless it changes them.
    RefeedSendersTest() : service(context) {
        testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM2=" + line.SlavePath() + "\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
        // File logging on, so trace lines are queued in the log where LogLines reads them.
        context.log.m_bLogToFile = 1;
        service.m_Refeed.m_strDescription = "Desert Rose";
        service.m_Refeed.m_strArtist = "Sting";
        service.m_Refeed.m_strCategory = "Rock";
        service.m_Refeed.m_strLengthInSeconds = "285";
    }
    // Puts the ports file setting back to empty, since the file goes away with the temporary
    // folder.
    ~RefeedSendersTest() override { platform::SetComPortsFile(""); }

    void EnableCom(int format) {
        targets.m_Com.m_bComRefeedEnable = 1;
        targets.m_Com.m_nComRefeedFormat = format;
        targets.m_Com.m_pComRefeedPort = std::make_unique<CComPort>();
        // Port 2 is the COM2 entry of ports.ini. A failed ASSERT here returns from this helper
        // only, so StartReading runs only on an open port.
        ASSERT_EQ(targets.m_Com.m_pComRefeedPort->Open(2, 9600, 0, 1, 8), S_OK);
        targets.m_Com.m_pComRefeedPort->StartReading();
    }
    void EnableUdp(int format) {
        targets.m_Udp.m_bUdpRefeedEnable = 1;
        targets.m_Udp.m_nUdpRefeedFormat = format;
        targets.m_Udp.m_strUdpRefeedAddress = "127.0.0.1";
        // Loopback, at the port this test's receiver listens on.
        targets.m_Udp.m_nUdpRefeedPort = udp.Port();
    }
    // Each call appends one record, and records are sent in the order they were added.
    void AddUrl(int format, const std::string& base) {
        targets.m_Url.m_bUrlRefeedEnable = 1;
        auto record = std::make_unique<tagURL_REFEED_STRUCT>();
        record->nFormat = format;
        record->strBaseURL = base;
        record->strPartnerID = "p1";
        record->strPartnerKey = "s3cret";
        record->strAffiliateID = "KXYZ";
        targets.m_Url.m_UrlRefeeds.push_back(std::move(record));
    }
    void EnableFile(int format) {
        targets.m_File.m_bFileRefeedEnable = 1;
        targets.m_File.m_nFileRefeedFormat = format;
        targets.m_File.m_strFileRefeedFilename = RefeedFile();
    }
    std::string RefeedFile() const { return dir / "nowplaying.txt"; }
    // The default raw block ends in CR LF, which the trace line shows escaped.
    void Send(const std::string& raw = "raw block\r\n") { SendRefeeds(service, raw, requests, context.log); }
    // The daily log's queued lines without their time stamps and line ends.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < context.log.m_nLogLinesQueued; ++i) {
            const std::string& line = context.log.m_LogFileLines[static_cast<std::size_t>(i)];
            // Drops the first 25 bytes (the time stamp) and the last two (the line end), so every
            // queued line must be at least 27 bytes long.
            lines.push_back(line.substr(25, line.size() - 27));
        }
        return lines;
    }

    testsupport::TempDir dir;
    testsupport::PseudoTerminal line;
    testsupport::UdpReceiver udp;
    testsupport::HttpTestServer http;
    testsupport::ServiceContext context;
    // Declared after context, so context is built first and can be handed to it; targets below
    // binds into it, so it must come after service.
    CComWireService service;
    CRefeedTargets& targets = service.m_RefeedTargets;
    CUrlRefeedRequests requests;
};

TEST_F(RefeedSendersTest, EveryEnabledTargetGetsTheTextOfItsOwnFormat) {
    ASSERT_TRUE(http.IsReady());
    EnableCom(kRefeedDialGlobal);
    EnableUdp(kRefeedFreeStreams);
    AddUrl(kRefeedTuneIn, http.Url("/np"));
    AddUrl(kRefeedNone, "");  // the raw block is no URL: only its trace line
    EnableFile(kRefeedInovonicsDps);
    Send();

    // "Desert Rose;Sting\n" is 11 + 1 + 5 + 1 = 18 bytes, the count read from the far end and kept
    // as the COM text length.
    EXPECT_EQ(line.ReadFarEnd(18, 5000), "Desert Rose;Sting\n");
    EXPECT_EQ(std::string(targets.m_Com.m_szComRefeedText.data(), 18), "Desert Rose;Sting\n");
    EXPECT_EQ(targets.m_Com.m_nComRefeedTextLen, 18);
    // FreeStreams leaves album and file empty, hence two '~' in a row before the '|'.
    EXPECT_EQ(udp.Receive(5000), std::optional<std::string>("Rock~285~Desert Rose~Sting~~|"));
    // The file gets "\r\n" for each "\n" of the text, so Inovonics' own "\r\n" ends up as
    // "\r\r\n". The DialGlobal file text below ends in "\r\n" for the same reason.
    EXPECT_EQ(testsupport::ReadFileBytes(RefeedFile()), "DPS=Desert Rose - Sting\r\r\n");
    EXPECT_EQ(platform::StatPath(RefeedFile())->isReadOnly, false);

    // The URL request runs apart from Send, so the test waits for the server to record it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return http.Requests().size() == 1; }));
    const testsupport::RecordedRequest request = http.Requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/np?partnerId=p1&partnerKey=s3cret&id=KXYZ&title=Desert%20Rose&artist=Sting");
    EXPECT_EQ(request.Header("User-Agent"), "Halvor32");
    // strURL keeps the full URL with the real partner key; only the trace line masks it.
    EXPECT_EQ(targets.m_Url.m_UrlRefeeds[0]->strURL, http.Url(request.target));
    // The last record sent got the text of its own format.
    EXPECT_EQ(targets.m_Url.m_UrlRefeeds[1]->strURL, "raw block\r\n");
    // Only URL records are traced: partnerKey is shown as *** and the raw block's CR LF as
    // escapes.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "URL Refeed: format=11, " + http.Url("/np?partnerId=p1&partnerKey=***&id=KXYZ"
                                                                   "&title=Desert%20Rose&artist=Sting"),
                              "URL Refeed: format=0, raw block\\r\\n",
                          }));
    EXPECT_TRUE(testsupport::StatusLines(context.log).empty());
}

TEST_F(RefeedSendersTest, ComTextIsCutAtThreeHundredBytes) {
    EnableCom(kRefeedSame);
    std::string raw;
    // 420 bytes of the repeating alphabet, so a cut at the wrong place or a repeated byte would
    // show.
    for (int i = 0; i < 420; ++i)
        raw += static_cast<char>('a' + i % 26);
    Send(raw);
    EXPECT_EQ(line.ReadFarEnd(300, 3000), raw.substr(0, 300));
    EXPECT_EQ(targets.m_Com.m_nComRefeedTextLen, 300);
    // The line keeps the order of what was written: bytes past the 300th would come before these.
    Send("twelve bytes");
    EXPECT_EQ(line.ReadFarEnd(12, 3000), "twelve bytes");
    EXPECT_EQ(targets.m_Com.m_nComRefeedTextLen, 12);
}

TEST_F(RefeedSendersTest, ComTargetWithoutAnOpenPortIsSkippedAndTheOthersStillSend) {
    targets.m_Com.m_bComRefeedEnable = 1;  // its port never opened
    EnableUdp(kRefeedDialGlobal);
    EnableFile(kRefeedDialGlobal);
    Send();
    EXPECT_EQ(udp.Receive(5000), std::optional<std::string>("Desert Rose;Sting\n"));
    EXPECT_EQ(testsupport::ReadFileBytes(RefeedFile()), "Desert Rose;Sting\r\n");
    // Reads for up to 200 ms and expects nothing: no port was ever opened, so nothing reached the
    // line.
    EXPECT_EQ(line.ReadFarEnd(1, 200), "");
}

TEST_F(RefeedSendersTest, FileHeldOpenElsewhereIsReportedAndTheNextStoryTriesAgain) {
    EnableFile(kRefeedDialGlobal);
    testsupport::WriteFileBytes(RefeedFile(), "the display's line\r\n");
    {
        platform::File display;
        // While this read-only handle stays open the write fails. The block closes it before the
        // second story is sent.
        ASSERT_TRUE(display.Open(RefeedFile(), platform::File::ReadOnly));
        Send();
    }
    EXPECT_EQ(testsupport::StatusLines(context.log),
              std::vector<std::string>{"Unable to write story to file: " + RefeedFile() + "\n"});
    // The failed write left the file as it was.
    EXPECT_EQ(testsupport::ReadFileBytes(RefeedFile()), "the display's line\r\n");

    service.m_Refeed.m_strArtist = "Police";
    Send();
    EXPECT_EQ(testsupport::ReadFileBytes(RefeedFile()), "Desert Rose;Police\r\n");
    // Still one line: the successful write adds no status line.
    EXPECT_EQ(testsupport::StatusLines(context.log).size(), 1u);
    // Nothing of the replacement is left beside it.
    EXPECT_EQ(platform::ListDirectory(dir.Path()), (std::vector<std::string>{"nowplaying.txt", "ports.ini"}));
}

TEST_F(RefeedSendersTest, FileInAMissingFolderIsReported) {
    EnableFile(kRefeedDialGlobal);
    // The folder "missing" does not exist under dir, so the write fails and is reported like a
    // held file.
    targets.m_File.m_strFileRefeedFilename = dir / "missing/np.txt";
    Send();
    EXPECT_EQ(testsupport::StatusLines(context.log),
              std::vector<std::string>{"Unable to write story to file: " + (dir / "missing/np.txt") + "\n"});
}

TEST_F(RefeedSendersTest, TraceLineMasksSecretsAndUserInformation) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/cgi?member_name=u&password=pw&version=2", "http://h/cgi?member_name=u&password=***&version=2"},
        {"https://user:pass@h:8080/p?partnerKey=k&PASSWORD=x&passwords=y",
         "https://***@h:8080/p?partnerKey=***&PASSWORD=***&passwords=y"},
        {"http://h/p?a=1#frag@x", "http://h/p?a=1#frag@x"},
        {"DM&a=1\r\n", "DM&a=1\\r\\n"},
    };
    // The format number is only echoed into the line. The password and partnerKey values become
    // ***, matched by key name whatever its case but not by prefix, so "passwords" stays. User
    // information before '@' in the authority is masked, but an '@' in the fragment is not. CR and
    // LF show as \r and \n.
    for (const auto& [url, shown] : cases)
        EXPECT_EQ(UrlRefeedTraceLine(4, url), "URL Refeed: format=4, " + shown) << url;
}

// The station's cap on requests in flight: a server that never answers holds 32 of them.
TEST_F(RefeedSendersTest, RequestsBeyondThirtyTwoAreDroppedWithOneStatusLinePerSpell) {
    testsupport::FastClock fast(1000);
    platform::ScopedClock useClock(fast);
    auto silent = std::make_unique<testsupport::HttpTestServer>();
    ASSERT_TRUE(silent->IsReady());
    AddUrl(kRefeedSam, silent->Url("/silent"));
    // Each send starts one request that the silent server never answers; the wait below expects
    // this count to be 32.
    for (int i = 0; i < CUrlRefeedRequests::kMaxInFlight; ++i)
        Send();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return silent->Requests().size() == 32; }));
    const std::string dropped = "Unable to start URL Refeed: 32 requests are still running";
    // Exactly at the cap nothing has been dropped yet.
    EXPECT_FALSE(testsupport::HasStatusLine(context.log, dropped));
    Send();
    Send();
    // Sends 33 and 34 are both dropped, but they form one spell and give one status line.
    EXPECT_EQ(testsupport::StatusLines(context.log), std::vector<std::string>{dropped});
    const auto traced = LogLines();
    // Counted by the "format=8, " prefix: 32 started plus 2 dropped make 34.
    EXPECT_EQ(std::count_if(traced.begin(), traced.end(), [](const std::string& line) { return line.rfind("URL Refeed: format=8, ", 0) == 0; }),
              34);  // every one traced

    // The server goes, its requests end; the next one starts and a new spell reports again.
    silent.reset();
    // Destroying the silent server ends its held requests, so the running count falls to zero.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return requests.Running() == 0; }));
    EXPECT_EQ(requests.StartUrlRefeed(http.Url("/answered")), CUrlRefeedRequests::Start::Started);
    // Only what the HTTP layer can request: the scheme alone makes no URL of it.
    for (const char* url : {"ftp://127.0.0.1/x", "http://", "https:"})
        EXPECT_EQ(requests.StartUrlRefeed(url), CUrlRefeedRequests::Start::NotHttp) << url;
    // Waits for the answered request, so none is still running when the test ends.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return requests.Running() == 0; }));
}

TEST_F(RefeedSendersTest, ShutdownCallsOffRequestsThatOutliveTheGraceAndFreesTheHttpLayer) {
    testsupport::FastClock fast(1000);  // the 2 s grace passes at once
    platform::ScopedClock useClock(fast);
    ASSERT_TRUE(http.IsReady());
    // Three requests to /silent, which stay open past the grace.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests.StartUrlRefeed(http.Url("/silent")), CUrlRefeedRequests::Start::Started);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return http.Requests().size() == 3; }));
    // CleanupHttp refuses while any request is running.
    EXPECT_FALSE(platform::CleanupHttp());  // never under a running request
    // Shutdown calls off all three and returns true; afterwards none runs and the HTTP layer can
    // be released.
    EXPECT_TRUE(requests.Shutdown());
    EXPECT_EQ(requests.Running(), 0);
    EXPECT_TRUE(platform::CleanupHttp());
    // Called off for good: nothing starts any more, and the layer comes back for other users.
    EXPECT_EQ(requests.StartUrlRefeed(http.Url("/x")), CUrlRefeedRequests::Start::FirstDrop);
    platform::HttpRequest get;
    get.url = http.Url("/status/204");
    // A plain GET works after CleanupHttp, so the layer comes back for other callers.
    EXPECT_EQ(platform::HttpGet(get).status, 204);
}

} // namespace
