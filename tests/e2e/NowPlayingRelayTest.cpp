// The now-playing relay through halvor32-headless: a message on one pseudo-terminal relayed to a
// second one, a UDP socket, the HTTP test server and a file, all on this machine.
#include "HeadlessStation.h"
#include "platform/FileSystem.h"
#include "support/HttpTestServer.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"
#include "support/UdpReceiver.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;

// A type-106 service on COM1 whose section names every target; COM2 is the COM refeed port.
class NowPlayingRelayTest : public ::testing::Test {
protected:
    // halvorLines join [Halvor32]; urlPath is where on the HTTP test server the URL refeed goes.
    void Start(const std::string& halvorLines, const std::string& urlPath = "/np") {
        ASSERT_TRUE(station.made);
        ASSERT_TRUE(http.IsReady());
        station.WriteSettings(station.Settings("Service1=106,1,9600,N,8,1\r\n" + halvorLines,
                                               "COM1=" + input.SlavePath() + "\r\nCOM2=" + display.SlavePath() + "\r\n") +
                              "[Service1]\r\n"
                              "COM Refeed Enable=Yes\r\nCOM Refeed Format=Same\r\nCOM Refeed Port=2,9600,n,8,1\r\n"
                              "UDP Refeed Enable=Yes\r\nUDP Refeed TCPIP Port=" + std::to_string(udp.Port()) +
                              "\r\nUDP Refeed Format=FreeStreams\r\n"
                              "URL Refeed Enable=Yes\r\nURL Refeed1 Format=TuneIn\r\n"
                              "URL Refeed1 Base URL=" + http.Url(urlPath) + "\r\n"
                              "URL Refeed1 Partner ID=p1\r\nURL Refeed1 Partner Key=s3cret\r\nURL Refeed1 Affiliate ID=KXYZ\r\n"
                              "File Refeed Enable=Yes\r\nFile Refeed Format=SecureNet\r\nFile Refeed Filename=W:\\np.xml\r\n");
        headless = std::make_unique<Program>(station.base.Path(), kBin + "/halvor32-headless",
                                             std::vector<std::string>{"NoSplash"});
        ASSERT_TRUE(headless->Started());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing Service1  106,1,9600,N,8,1"); }))
            << headless->Err();
    }
    void Stop() {
        headless->Signal(SIGTERM);
        EXPECT_EQ(headless->Wait(), 0) << headless->Err();
    }
    std::string RelayFile() const { return station.base / "np.xml"; }

    StationFolder station;
    testsupport::PseudoTerminal input;
    testsupport::PseudoTerminal display;
    testsupport::UdpReceiver udp;
    testsupport::HttpTestServer http;
    std::unique_ptr<Program> headless;
};

// A title long enough that the message passes the COM refeed's 300 bytes.
const std::string kTitle = "Desert Rose (" + std::string(280, 'x') + ")";
const std::string kMessage = "..DMa=1&artist=Sting&song_title=" + kTitle + "&album=Brand New Day&duration=285&b=2&c=3\n";

TEST_F(NowPlayingRelayTest, MessageIsRelayedToEveryTargetInItsFormat) {
    Start("");
    input.WriteFarEnd(kMessage);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received "); })) << headless->Out();

    // Same: the raw message, cut to the port's 300 bytes (nothing follows them: see below).
    EXPECT_EQ(display.ReadFarEnd(300, 3000), kMessage.substr(0, 300));
    EXPECT_EQ(udp.Receive(5000), std::optional<std::string>("Music~285~" + kTitle + "~Sting~Brand New Day~|"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return http.Requests().size() == 1; }));
    const std::string query = "?partnerId=p1&partnerKey=s3cret&id=KXYZ&title=Desert%20Rose%20%28" +
                              std::string(280, 'x') + "%29&artist=Sting";
    EXPECT_EQ(http.Requests()[0].target, "/np" + query);
    EXPECT_EQ(testsupport::ReadFileBytes(RelayFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<NowPlaying>\r\n  <Current>\r\n"
              "\t<AffiliateID></AffiliateID>\r\n"
              "\t<Artist><![CDATA[Sting]]></Artist>\r\n"
              "\t<Title><![CDATA[" + kTitle + "]]></Title>\r\n"
              "\t<Album><![CDATA[Brand New Day]]></Album>\r\n"
              "\t<Duration>4:45</Duration>\r\n"
              "\t<Category><![CDATA[Music]]></Category>\r\n"
              "\t<RecordLabel><![CDATA[]]></RecordLabel>\r\n"
              "\t<Composer><![CDATA[]]></Composer>\r\n"
              "  </Current>\r\n</NowPlaying>\r\n");
    Stop();
    // Written long before the station exited, any byte past the 300th would be here by now.
    EXPECT_EQ(display.ReadFarEnd(1, 300), "");

    // The daily log traces the request without its partner key.
    const std::string masked = "URL Refeed: format=11, " + http.Url("/np") +
                               "?partnerId=p1&partnerKey=***&id=KXYZ&title=Desert%20Rose%20%28" + std::string(280, 'x') +
                               "%29&artist=Sting";
    EXPECT_TRUE(station.Logged(masked));
}

TEST_F(NowPlayingRelayTest, FilteredMessageRelaysNothing) {
    // An OR rule whose word no now-playing slug holds (they are empty) filters every message.
    Start("filter1=106,*,*,OR,NEVER\r\n");
    input.WriteFarEnd(kMessage);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Story Filtered Out: z, z, "); }))
        << headless->Out();
    Stop();
    EXPECT_EQ(display.ReadFarEnd(1, 300), "");
    EXPECT_EQ(udp.Receive(300), std::nullopt);
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_FALSE(platform::PathExists(RelayFile()));
}

TEST_F(NowPlayingRelayTest, ServerThatNeverAnswersHoldsUpNothing) {
    // Each request to the silent path stays open until the station exits.
    Start("", "/silent");

    // Each message is stored and relayed to the file after its request went out, while every
    // request before it is still waiting for an answer that never comes.
    for (const std::string artist : {"Sting", "Police"}) {
        SCOPED_TRACE(artist);
        std::string message = kMessage;
        message.replace(message.find("Sting"), 5, artist);
        input.WriteFarEnd(message);
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return testsupport::ReadFileBytes(RelayFile()).find("<Artist><![CDATA[" + artist + "]]>") !=
                   std::string::npos;
        })) << headless->Out();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return http.Requests().size() == (artist == "Sting" ? 1u : 2u); }));
    }
    // The exit gives the silent requests their grace, calls them off and ends in order.
    Stop();
    EXPECT_EQ(station.LogLines().back(), "Exiting Halvor32");
}

} // namespace
