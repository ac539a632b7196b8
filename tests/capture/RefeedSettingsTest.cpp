// The refeed keys every service reads: their order and write-back, the format words of each
// target, the numbered URL refeeds with the migration of the single-URL keys, and the COM port.
#include "capture/ComPort.h"
#include "capture/ComWireService.h"
#include "support/PseudoTerminal.h"
#include "support/RefeedKeys.h"
#include "support/ServiceContext.h"
#include "support/TempDir.h"

#include "platform/SerialDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <termios.h>
#include <vector>

namespace {

// Each test writes an INI text, builds a service that reads it, then checks the fields it read and
// what the read wrote back into the same file.
class RefeedSettingsTest : public ::testing::Test {
protected:
    // One test maps COM3 to its own pseudo-terminal; clearing the ports file keeps that mapping
    // from reaching later tests.
    void TearDown() override { platform::SetComPortsFile(""); }

    // A serial-less service of section [Service4] that read `ini` (written first).
    std::unique_ptr<CComWireService> Read(const std::string& ini) {
        // The file is overwritten before each read, so a test that reads twice starts the second
        // read from the text it passes, not from the first read's write-back.
        testsupport::WriteFileBytes(Ini(), ini);
        auto service = std::make_unique<CComWireService>(context);
        // ReadSettings both reads the section and writes missing keys back, which is why Written()
        // after a read shows what the read added.
        service->ReadSettings("Service4", Ini());
        return service;
    }
    std::string Ini() const { return dir / "HALVFEED.INI"; }
    std::string Written() const { return testsupport::ReadFileBytes(Ini()); }

    testsupport::TempDir dir;
    testsupport::ServiceContext context;
};

std::vector<int> Formats(const CWireService& service) {
    // Formats come out in the order the numbered refeeds were read; an empty vector means no URL
    // refeed was read.
    std::vector<int> formats;
    for (const auto& record : service.m_RefeedTargets.m_Url.m_UrlRefeeds)
        formats.push_back(record->nFormat);
    return formats;
}

TEST_F(RefeedSettingsTest, NewSectionGainsEveryKeyInOrderWithItsDefault) {
    // An empty file yields the section header, Audio Path, and then every default refeed key in a
    // fixed order, compared as one string.
    const auto service = Read("");
    EXPECT_EQ(Written(),
              "[Service4]\r\n"
              "Audio Path=W:\\Wire\\Audio\\\r\n" +
                  testsupport::kDefaultRefeedKeys);
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_nComRefeedFormat, kRefeedDialGlobal);
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_pComRefeedPort, nullptr);
    EXPECT_EQ(service->m_RefeedTargets.m_Udp.m_strUdpRefeedAddress, "127.0.0.1");
    EXPECT_EQ(service->m_RefeedTargets.m_Udp.m_nUdpRefeedPort, 61000);
    EXPECT_TRUE(service->m_RefeedTargets.m_Url.m_UrlRefeeds.empty());
    EXPECT_EQ(service->m_RefeedTargets.m_File.m_strFileRefeedFilename, "W:\\Path\\Filename.ext");
    // Linux only: read, never written.
    EXPECT_EQ(service->m_strLive365Host, "www.live365.com");
}

// With only the single-URL keys present, the read copies them to URL Refeed1 keys, keeps the old
// lines, and adds URL Refeed2 Format=None to close the list.
TEST_F(RefeedSettingsTest, SingleUrlKeysMoveToTheFirstNumberedOnesOnce) {
    auto service = Read("[Service4]\r\nURL Refeed Enable=Yes\r\nURL Refeed Format=SAM\r\n"
                        "URL Refeed Affiliate ID=KXYZ\r\nURL Refeed Base URL=http://np.example/sam\r\n"
                        "Live365 Song Report Host=reports.example\r\n");
    ASSERT_EQ(Formats(*service), std::vector<int>{kRefeedSam});
    EXPECT_EQ(service->m_RefeedTargets.m_Url.m_UrlRefeeds[0]->strAffiliateID, "KXYZ");
    EXPECT_EQ(service->m_RefeedTargets.m_Url.m_UrlRefeeds[0]->strBaseURL, "http://np.example/sam");
    EXPECT_EQ(service->m_strLive365Host, "reports.example");
    const std::string first = Written();
    for (const char* line : {"URL Refeed Format=SAM\r\n", "URL Refeed1 Format=SAM\r\n", "URL Refeed1 Affiliate ID=KXYZ\r\n",
                             "URL Refeed1 Base URL=http://np.example/sam\r\n", "URL Refeed2 Format=None\r\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line;

    // The next start finds the numbered keys and copies nothing.
    std::string changed = first;
    // 21 is the length of "URL Refeed Format=SAM"; changing the old key lets the second read prove
    // that it is ignored once numbered keys exist.
    changed.replace(changed.find("URL Refeed Format=SAM"), 21, "URL Refeed Format=ANDO");
    service = Read(changed);
    EXPECT_EQ(Formats(*service), std::vector<int>{kRefeedSam});
    // The write-back equals the input, so a second start adds nothing.
    EXPECT_EQ(Written(), changed);
}

TEST_F(RefeedSettingsTest, NumberedUrlRefeedsEndAtTheFirstNone) {
    struct Case {
        const char* keys;
        std::vector<int> formats;
        const char* added;  // a key the read wrote
    };
    // The list stops only at "None" as written: lowercase "none" reads as 0 and the list goes on
    // to Triton. Refeed3 after a None is never read. An unknown word such as "Bogus" also reads as
    // 0.
    const Case cases[] = {
        {"URL Refeed1 Format=TuneIn\r\n", {kRefeedTuneIn}, "URL Refeed2 Format=None\r\n"},
        {"URL Refeed1 Format=none\r\nURL Refeed2 Format=triton\r\n", {0, kRefeedTriton}, "URL Refeed3 Format=None\r\n"},
        {"URL Refeed1 Format=Dial Global\r\nURL Refeed2 Format=None\r\nURL Refeed3 Format=SAM\r\n",
         {kRefeedDialGlobal}, "URL Refeed1 Partner Key=\r\n"},
        {"URL Refeed1 Format=Bogus\r\n", {0}, "URL Refeed1 Partner ID=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto service = Read(std::string("[Service4]\r\n") + c.keys);
        EXPECT_EQ(Formats(*service), c.formats);
        EXPECT_NE(Written().find(c.added), std::string::npos);
        // No case ever gains the single-URL key from a read.
        EXPECT_EQ(Written().find("URL Refeed Format="), std::string::npos);
    }
}

TEST_F(RefeedSettingsTest, EachTargetMapsItsFormatWords) {
    const auto service = Read("[Service4]\r\nCOM Refeed Format=TuneIn\r\nUDP Refeed Format=TuneIn\r\n"
                              "File Refeed Format=Secure Net\r\nURL Refeed1 Format=tunein\r\n"
                              "URL Refeed2 Format=INOVONICS_DPS\r\n");
    // TuneIn is a word only URL refeeds know, so the COM, UDP and File targets read it as 0.
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_nComRefeedFormat, 0);
    EXPECT_EQ(service->m_RefeedTargets.m_Udp.m_nUdpRefeedFormat, 0);
    EXPECT_EQ(service->m_RefeedTargets.m_File.m_nFileRefeedFormat, 0);
    EXPECT_EQ(Formats(*service), (std::vector<int>{kRefeedTuneIn, kRefeedInovonicsDps}));
    const std::string written = Written();
    // Only the UDP key is rewritten.
    EXPECT_NE(written.find("COM Refeed Format=TuneIn\r\n"), std::string::npos);
    // UDP turns the unknown word into "None" in the file, while COM and File leave the text as it
    // was.
    EXPECT_NE(written.find("UDP Refeed Format=None\r\n"), std::string::npos);
    EXPECT_NE(written.find("File Refeed Format=Secure Net\r\n"), std::string::npos);

    // Lowercase, unspaced words are accepted for each target, and the UDP key keeps its lowercase
    // text.
    const auto words = Read("[Service4]\r\nCOM Refeed Format=same\r\nUDP Refeed Format=freestreams\r\n"
                            "File Refeed Format=securenet\r\n");
    EXPECT_EQ(words->m_RefeedTargets.m_Com.m_nComRefeedFormat, kRefeedSame);
    EXPECT_EQ(words->m_RefeedTargets.m_Udp.m_nUdpRefeedFormat, kRefeedFreeStreams);
    EXPECT_EQ(words->m_RefeedTargets.m_File.m_nFileRefeedFormat, kRefeedSecureNet);
    EXPECT_NE(Written().find("UDP Refeed Format=freestreams\r\n"), std::string::npos);
}

TEST_F(RefeedSettingsTest, ComRefeedPortOpensOnlyWhenEnabledAndReportsAShortValue) {
    testsupport::PseudoTerminal line;
    testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM3=" + line.SlavePath() + "\r\n");
    platform::SetComPortsFile(dir / "ports.ini");

    // A port setting alone opens nothing; only with COM Refeed Enable=Yes does a port come up.
    auto service = Read("[Service4]\r\nCOM Refeed Port=3,19200,e,7,2\r\n");
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_pComRefeedPort, nullptr);

    service = Read("[Service4]\r\nCOM Refeed Enable=Yes\r\nCOM Refeed Port=3,19200,e,7,2\r\n");
    ASSERT_NE(service->m_RefeedTargets.m_Com.m_pComRefeedPort, nullptr);
    EXPECT_TRUE(service->m_RefeedTargets.m_Com.m_pComRefeedPort->IsOpen());
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_nComRefeedPort, 3);
    termios tio{};
    // The settings are read back from the slave side, so they show what the port applied to the
    // line: 19200 baud, even parity, two stop bits.
    ASSERT_EQ(tcgetattr(line.Slave(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t{B19200});
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), 0u);  // even
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    // Open for writing: what the port sends arrives at the far end.
    const std::string text = "refeed";
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_pComRefeedPort->Write(reinterpret_cast<const std::uint8_t*>(text.data()), 6), S_OK);
    EXPECT_EQ(line.ReadFarEnd(6, 2000), text);
    service.reset();

    // Checked before the short read, so the one message box that follows comes from "3,19200".
    EXPECT_TRUE(context.view.messageBoxes.empty());
    // A port value with only a number and a speed leaves the port null and raises a message box,
    // and the rest of the section is still read and written.
    service = Read("[Service4]\r\nCOM Refeed Enable=Yes\r\nCOM Refeed Port=3,19200\r\n");
    EXPECT_EQ(service->m_RefeedTargets.m_Com.m_pComRefeedPort, nullptr);
    EXPECT_EQ(context.view.messageBoxes, std::vector<std::string>{"Invalid INI setting: 3,19200"});
    // Reading went on.
    EXPECT_NE(Written().find("File Refeed Filename="), std::string::npos);
}

} // namespace
