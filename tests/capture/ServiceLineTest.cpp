// Service lines that cannot be used say so, and what they show of themselves hides every password;
// the serial and echo troubles of a running service get one status line a spell.
#include "capture/ComWireService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/NativePath.h"
#include "platform/SerialDevice.h"
#include "support/FtpPool.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingView.h"
#include "support/ServerProcess.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

class ServiceLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string ini = m_dir / "ports.ini";
        testsupport::WriteFileBytes(ini, "[ComPorts]\r\nCOM1=" + m_pty.SlavePath() + "\r\n");
        platform::SetComPortsFile(ini);
    }
    void TearDown() override { platform::SetComPortsFile(""); }

    // The message boxes one ConfigureInput of value shows.
    std::vector<std::string> Configure(const std::string& value, int maxFifoBlocks = 100) {
        m_view.messageBoxes.clear();
        m_service = std::make_unique<CComWireService>(m_context);
        m_service->ConfigureInput(value, maxFifoBlocks);
        return m_view.messageBoxes;
    }
    std::vector<std::string> Lines() const { return testsupport::StatusLines(m_context.log); }

    testsupport::TempDir m_dir;
    testsupport::PseudoTerminal m_pty;
    testsupport::RecordingView m_view;
    testsupport::ServiceContext m_context{m_view};
    std::unique_ptr<CComWireService> m_service;
};

TEST_F(ServiceLineTest, AnInputThatCanNeverBeReadIsReportedWithItsPasswordHidden) {
    const std::string longPath(100 * 1024, 'a');
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"4,ftp://", "Invalid URL ftp://."},
        {"4,ftp:///in", "Invalid URL ftp:///in."},
        {"4,ftp://host:99999/in", "Invalid URL ftp://host:99999/in."},
        {"4,ftp://host:abc/in", "Invalid URL ftp://host:abc/in."},
        {"4,ftp://host:/in|wire|s3cret|", "Invalid URL ftp://host:/in|wire|****|."},
        {"118,http://", "Invalid URL http://."},
        {"118,http://host:99999/feed.xml,reader,s3cret", "Invalid URL http://host:99999/feed.xml."},
        {"118,https://reader:s3cret@host:abc/feed.xml", "Invalid URL https://host:abc/feed.xml."},
        // The file layer takes credentials only between bars: a URL's own user information is
        // no server name it can log on to.
        {"4,ftp://wire:s3cret@127.0.0.1/in/", "Invalid URL ftp://127.0.0.1/in/."},
        {"4,ftp://wire:s3|cr|et@127.0.0.1/in/", "Invalid INI setting: 4,ftp://127.0.0.1/in/"},
        {"4,ftp://wire:s3/cr@et@127.0.0.1/in/", "Invalid URL ftp://127.0.0.1/in/."},
        // A comma in the password cuts the URL short: still not a letter of it shows.
        {"4,ftp://wire:s3,cret@127.0.0.1/in/", "Invalid URL ftp://wire:****."},
        {"4,ftp://host/in|wire|s3cret", "Invalid INI setting: 4,ftp://host/in|wire|****"},
        // The third bar ends the password, so what follows the fourth is no path.
        {"4,ftp://host/in|wire|s3|cr|et", "Invalid URL ftp://host/in|wire|****|et."},
        {std::string("4,/srv/wire\0/in", 15), "Invalid INI setting: 4,/srv/wire"},
        {std::string("12,1,9600,N,8,1\0", 16), "Invalid INI setting: 12,1,9600,N,8,1"},
        {std::string("4,ftp://host/in|wire|s3\0cret|", 29), "Invalid INI setting: 4,ftp://host/in|wire|****|"},
        {"4,/srv/" + longPath, "Invalid INI setting: 4,/srv/" + longPath.substr(0, 372)},
        {"4,ftp://host/" + longPath, "Invalid INI setting: 4,ftp://host/" + longPath.substr(0, 366)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 60));
        EXPECT_EQ(Configure(c.value), std::vector<std::string>{c.shown});
        EXPECT_EQ(m_service->Input(), nullptr);
    }
}

TEST_F(ServiceLineTest, ALineThatCannotBeUsedReachesTheStatusLogWithItsKeyAndWhy) {
    const struct {
        std::string value;
        std::string box;
        std::string line;
    } cases[] = {
        {"12,1,9600", "Invalid INI setting: 12,1,9600", "Invalid INI setting: Service2=12,1,9600"},
        {"118,http://reader:s3cret@host:99999/feed.xml,u,p", "Invalid URL http://host:99999/feed.xml.",
         "Invalid INI setting: Service2=118,http://host:99999/feed.xml (Invalid URL http://host:99999/feed.xml.)"},
        {"4,ftp://host/in|wire|s3cret", "Invalid INI setting: 4,ftp://host/in|wire|****",
         "Invalid INI setting: Service2=4,ftp://host/in|wire|****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        m_view.messageBoxes.clear();
        const std::size_t before = Lines().size();
        m_service = std::make_unique<CComWireService>(m_context);
        m_service->m_nServiceNumber = 2;
        m_service->ConfigureInput(c.value, 100);
        EXPECT_EQ(m_view.messageBoxes, std::vector<std::string>{c.box});
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  std::vector<std::string>{c.line});
        EXPECT_TRUE(m_service->Input() == nullptr || !m_service->Input()->IsOpen());
    }
    // A key of the service's own section says which.
    testsupport::WriteFileBytes(m_dir / "service.ini", "[Service2]\r\nCOM Refeed Enable=Yes\r\nCOM Refeed Port=1,9600\r\n");
    m_service->ReadSettings("Service2", m_dir / "service.ini");
    EXPECT_EQ(Lines().back(), "Invalid INI setting: [Service2] COM Refeed Port=1,9600");
    EXPECT_EQ(m_view.messageBoxes.back(), "Invalid INI setting: 1,9600");
}

TEST_F(ServiceLineTest, UsableInputsAreTakenWithoutAWord) {
    const char* values[] = {
        "4,ftp://host/in|wire|s3cret|",
        "4,ftp://[::1]:2121/in/|wire|s3cret|",
        "4,/srv/wire/in",
        "118,http://reader:s3cret@host:8080/feed.xml",
        "118,http://[::1]:8080/feed.xml",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(Configure(value).empty());
        EXPECT_NE(m_service->Input(), nullptr);
    }
}

TEST_F(ServiceLineTest, AFolderNamedWithoutARootLiesInTheBaseFolder) {
    const std::string base = platform::BaseFolder();
    const struct {
        std::string value;
        std::string folder;
        bool scanTwice;
    } cases[] = {
        {"105,IN", base + "IN\\", false},
        {"2,abc", base + "abc\\", false},
        {"4,httpdrop,ScanTwice", base + "httpdrop\\", true},
        {"4,Wire\\In\\,scantwice", base + "Wire/In/\\", true},
        {"4,/srv/wire/in", "/srv/wire/in\\", false},
        {"4,\\srv\\in", "\\srv\\in\\", false},
        {"4,C:\\Wire\\In", "C:\\Wire\\In\\", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(Configure(c.value).empty());
        ASSERT_NE(m_service->Input(), nullptr);
        EXPECT_EQ(m_service->m_nInputType, CComWireService::kInputFolder);
        EXPECT_EQ(m_service->m_strInput, c.folder);
        EXPECT_EQ(m_service->m_bScanTwice, c.scanTwice ? 1 : 0);
    }
    // A spec that starts with a dot or a digit is still a port.
    EXPECT_EQ(Configure("4,.\\In"), std::vector<std::string>{"Invalid INI setting: 4,.\\In"});
    EXPECT_EQ(m_service->m_nInputType, CComWireService::kInputSerial);
}

TEST(ServiceDisplayTest, EveryFormOfPasswordIsHidden) {
    const std::pair<const char*, const char*> cases[] = {
        {"4,ftp://wire:s3cret@host/in/", "4,ftp://host/in/"},
        {"4,ftp://wire:s3|cr|et@host/in/,ScanTwice", "4,ftp://host/in/,ScanTwice"},
        {"4,ftp://wire:s3cr@t@host/in/", "4,ftp://host/in/"},
        {"4,ftp://wire:s3/cret@host/in/", "4,ftp://host/in/"},
        {"4,ftp://host/in/|wire|s3|cr|et|", "4,ftp://host/in/|wire|****|"},
        {"4,ftp://host/in/|wire|s3cret|,ScanTwice", "4,ftp://host/in/|wire|****|,ScanTwice"},
        {"118,http://reader:s3|cret@h/rss.xml,u,p", "118,http://h/rss.xml"},
        {"118,http://[::1]:8080/rss.xml", "118,http://[::1]:8080/rss.xml"},
        {"118,http://h:8080/news/@rss.xml", "118,http://h:8080/news/@rss.xml"},
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(ServiceDisplayText(value), shown) << value;
}

TEST_F(ServiceLineTest, AnFtpUrlWithUserInformationNeverLogsOnNorShowsItsPassword) {
    testsupport::TempDir root;
    std::filesystem::create_directory(root / "in");
    testsupport::WriteServedFile(root / "in/a.txt", "story");
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    ASSERT_TRUE(server.IsReady());
    const std::string url = "ftp://halvor:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/in/";
    EXPECT_EQ(Configure("4," + url),
              std::vector<std::string>{"Invalid URL ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in/."});
    const std::uint8_t* raw = nullptr;
    int n = 0;
    EXPECT_FALSE(m_service->ReadStory(&raw, &n));
    testsupport::CloseFtpClientPool();
    EXPECT_EQ(testsupport::ReadFileBytes(root / "in/a.txt"), "story");
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(ServiceLineTest, BytesTheFullSerialBufferDropsAreCountedOnceASpell) {
    // A FIFO of no blocks keeps nothing: every byte that arrives is dropped.
    ASSERT_TRUE(Configure("12,1,9600,N,8,1", 0).empty());
    m_service->m_nServiceNumber = 3;
    const std::uint8_t* raw = nullptr;
    int n = 0;
    auto dropLines = [&] {
        const auto lines = Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Service3 lost ") && line.ends_with(" bytes: the serial input buffer was full");
        });
    };

    m_pty.WriteFarEnd("abcde");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        m_service->ReadStory(&raw, &n);
        return dropLines() == 1;
    }));
    EXPECT_EQ(Lines().back(), "Service3 lost 5 bytes: the serial input buffer was full");
    // A poll that finds nothing dropped ends the spell; the next drop starts another.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_service->ReadStory(&raw, &n));
    EXPECT_EQ(dropLines(), 1);
    m_pty.WriteFarEnd("fghij");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        m_service->ReadStory(&raw, &n);
        return dropLines() == 2;
    }));
    EXPECT_EQ(n, 0);
}

TEST_F(ServiceLineTest, AnEchoFileThatCannotBeWrittenIsReportedOnceASpell) {
    ASSERT_TRUE(Configure("12,1,9600,N,8,1").empty());
    m_service->m_bPortEcho = 1;
    m_service->SetEndMarkers(nullptr, nullptr, nullptr, true);
    m_context.settings.m_strPortEchoFilename = m_dir.Path();  // a folder: no file opens there
    const std::string line = "Port echo file " + m_dir.Path() + " could not be written";
    const std::uint8_t* raw = nullptr;
    int n = 0;
    auto readBlock = [&](const std::string& bytes) {
        m_pty.WriteFarEnd(bytes);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return m_service->ReadStory(&raw, &n); }));
        m_service->ResetStory();
    };

    readBlock("one");
    readBlock("two");
    EXPECT_EQ(Lines(), std::vector<std::string>{line});
    m_context.settings.m_strPortEchoFilename = m_dir / "echo.bin";
    readBlock("three");
    m_context.settings.m_strPortEchoFilename = m_dir.Path();
    readBlock("four");
    EXPECT_EQ(Lines(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir / "echo.bin"), "three");
}

} // namespace
