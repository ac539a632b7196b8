/*
 * Tests CComWireService. ScanSerialSpec reads the serial fields of a spec. ConfigureInput sorts a
 * spec into serial, URL or folder input and either opens it or shows the setting in a message box.
 * ServiceDisplayText hides credentials, and ReadSettings reads audio settings. Story tests write
 * bytes to a pseudo-terminal that the fixture maps to COM1 and COM3; ReadStory is called until it
 * returns true with the raw bytes of that call, and ResetStory comes before the next story is
 * gathered. A RecordingView keeps message boxes and control text for checking.
 */
#include "capture/ComWireService.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <termios.h>

#include "capture/SerialInput.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingView.h"
#include "support/ServiceContext.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

// Takes the stored length rather than stopping at a zero byte, so it shows exactly the bytes the
// service counts as the story.
std::string StoryText(const CWireService& service) {
    return std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
}

// A service's station over a recording view, and COM1 and COM3 wired to one pseudo-terminal.
class ComWireServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts with both port names pointing at the fixture's own pseudo-terminal.
        MapPortsTo(m_pty.SlavePath());
    }
    void TearDown() override {
        platform::SetComPortsFile("");
    }

    // COM1 and COM3 open the device; a new file each time, so no cached copy stands in for it.
    void MapPortsTo(const std::string& device) {
        // The counter gives each call its own file name.
        const std::string ini = m_dir / ("ports" + std::to_string(++m_nPortFiles) + ".ini");
        testsupport::WriteFileBytes(ini, "[ComPorts]\r\nCOM1=" + device + "\r\nCOM3=" + device + "\r\n");
        platform::SetComPortsFile(ini);
    }

    // A service reading COM1; a null marker leaves it without end markers.
    std::unique_ptr<CComWireService> SerialService(const char* marker) {
        auto service = std::make_unique<CComWireService>(m_context);
        service->SetEndMarkers(marker, nullptr, nullptr, true);
        // Input type 12 with port 1 means COM1 at 9600 baud, no parity, 8 data bits and 1 stop
        // bit.
        service->ConfigureInput("12,1,9600,N,8,1", 100);
        EXPECT_TRUE(service->IsInputOpen());
        return service;
    }

    // Calls ReadStory until it completes a story; the raw bytes of the completing call.
    static std::string ReadUntilStory(CComWireService& service) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        // What is returned belongs to the call that completed the story, not to earlier calls that
        // only gathered bytes.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return service.ReadStory(&raw, &n); }));
        return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n));
    }

    testsupport::RecordingView m_view;
    testsupport::ServiceContext m_context{m_view};
    testsupport::TempDir m_dir;
    testsupport::PseudoTerminal m_pty;
    int m_nPortFiles = 0;
};

TEST(ScanSerialSpecTest, ReadsFieldsLikeTheScanFormatButSaturates) {
    struct Case {
        const char* spec;
        int fields;
        SerialSpec expected;
    };
    // The fields are scanned as integer, comma, integer, comma, one character, comma, integer,
    // comma, integer. Integers may have leading blanks and a sign, and the count is of fields read
    // before the first mismatch. In " N" the space becomes the parity and the scan stops at 'N';
    // in ",," the comma becomes the parity and it stops at '8'. Values beyond 32 bits are held at
    // INT_MAX or INT_MIN, so 4294967304, which is 2^32 + 8, does not wrap to 8.
    const Case cases[] = {
        {"1,9600,N,8,1", 5, {1, 9600, 'N', 8, 1}},
        {" -3,+4800,e,\t7, 2,rest", 5, {-3, 4800, 'e', 7, 2}},
        {"99999999999,-99999999999,x,4294967304,1", 5, {INT_MAX, INT_MIN, 'x', INT_MAX, 1}},
        {"1,9600, N,8,1", 3, {1, 9600, ' ', 0, 0}},
        {"1,9600,,8,1", 3, {1, 9600, ',', 0, 0}},
        {"1,9600,N,8", 4, {1, 9600, 'N', 8, 0}},
        {"1,9600,", 2, {1, 9600, 0, 0, 0}},
        {"1 ,9600", 1, {1, 0, 0, 0, 0}},
        {"1,-,N", 1, {1, 0, 0, 0, 0}},
        {".\\In", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Fields left unread stay zero, as the expected values show.
        SerialSpec got;
        EXPECT_EQ(ScanSerialSpec(c.spec, got), c.fields);
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.baud, c.expected.baud);
        EXPECT_EQ(got.parity, c.expected.parity);
        EXPECT_EQ(got.dataBits, c.expected.dataBits);
        EXPECT_EQ(got.stopBits, c.expected.stopBits);
    }
}

TEST_F(ComWireServiceTest, SerialSpecsSetTheLineOrShowTheSetting) {
    // A pseudo-terminal keeps speed, stop bits and the odd and stick parity flags, but neither the
    // parity enable nor the character size: even parity reads as none and data bits as 8 there.
    // Setting those again on a line that already holds the rest fails, so each case gets a fresh one.
    struct Case {
        const char* value;
        bool open;
        bool messageBox;
        speed_t speed;
        tcflag_t parity;  // of PARODD | CMSPAR
        bool twoStops;
    };
    // The first number is the input type and the second the port; COM3 maps to the same line as
    // COM1. Parity letters count in either case, and 'x' or three stop bits still open the line. A
    // spec missing fields, or with a blank before the letter, shows a message box. One that scans
    // fully but is refused by the port, such as 9 data bits, fails quietly. 4294967297 is 2^32 +
    // 1, which would wrap to COM1.
    const Case cases[] = {
        {"12,1,9600,N,8,1", true, false, B9600, 0, false},
        {"12,3,4800,e,7,2", true, false, B4800, 0, true},
        {"12,1,9600,O,8,1", true, false, B9600, PARODD, false},
        {"12,1,9600,o,8,1", true, false, B9600, PARODD, false},
        {"12,1,9600,M,8,1", true, false, B9600, PARODD | CMSPAR, false},
        {"12,1,9600,m,8,1", true, false, B9600, PARODD | CMSPAR, false},
        {"12,1,9600,S,6,1", true, false, B9600, CMSPAR, false},
        {"12,1,9600,s,6,1", true, false, B9600, CMSPAR, false},
        {"12,1,1200,x,8,3", true, false, B1200, 0, false},
        {"12, 1, 2400,E,8,2", true, false, B2400, 0, true},
        {"12,1,9600", false, true, 0, 0, false},
        {"12,1,9600, N,8,1", false, true, 0, 0, false},
        {"12,1 ,9600,N,8,1", false, true, 0, 0, false},
        {"12,1,9600,N,8", false, true, 0, 0, false},
        {"12,", false, true, 0, 0, false},
        {"4,.\\In", false, true, 0, 0, false},
        {"12,1,9600,N,9,1", false, false, 0, 0, false},
        // Too large for 32 bits: held at the limit, never wrapped round to COM1 or to 8 data bits.
        {"12,4294967297,9600,N,8,1", false, false, 0, 0, false},
        {"12,1,9600,N,4294967304,1", false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        testsupport::PseudoTerminal pty;
        MapPortsTo(pty.SlavePath());
        m_view.messageBoxes.clear();
        CComWireService service(m_context);
        service.ConfigureInput(c.value, 100);
        // The input stays serial even when the port fails to open.
        EXPECT_EQ(service.m_nInputType, CComWireService::kInputSerial);
        EXPECT_EQ(service.IsInputOpen(), c.open);
        if (c.messageBox) {
            ASSERT_EQ(m_view.messageBoxes.size(), 1u);
            EXPECT_EQ(m_view.messageBoxes[0], std::string("Invalid INI setting: ") + c.value);
        } else {
            EXPECT_TRUE(m_view.messageBoxes.empty());
        }
        if (!c.open)
            continue;
        termios tio{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parity);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
    }
}

TEST_F(ComWireServiceTest, UrlAndFolderSpecsNeedNoPort) {
    struct Case {
        const char* value;
        int inputType;
        const char* input;
        const char* user;
        const char* password;
        int scanTwice;
    };
    // The URL scheme matches in any case. After the URL, the next field is the user and all the
    // rest, commas included, is the password. A folder path gets one trailing backslash, even
    // after a forward-slash path. ScanTwice counts in any case, but only as the third field.
    const Case cases[] = {
        {"106,HTTP://feeds.example.com/top.xml,reader,pa,ss", CComWireService::kInputUrl,
         "HTTP://feeds.example.com/top.xml", "reader", "pa,ss", 0},
        {"106,hTTpS://feeds.example.com/a?b=1", CComWireService::kInputUrl, "hTTpS://feeds.example.com/a?b=1", "",
         "", 0},
        {"106,https://h/x,onlyuser", CComWireService::kInputUrl, "https://h/x", "onlyuser", "", 0},
        {"4,C:\\Wire\\In,scantwice", CComWireService::kInputFolder, "C:\\Wire\\In\\", "", "", 1},
        {"4,C:\\Wire\\In\\,Other", CComWireService::kInputFolder, "C:\\Wire\\In\\", "", "", 0},
        {"4,C:\\Wire\\In,SCANTWICE,more", CComWireService::kInputFolder, "C:\\Wire\\In\\", "", "", 1},
        {"4,C:\\Wire\\In,,ScanTwice", CComWireService::kInputFolder, "C:\\Wire\\In\\", "", "", 0},
        {"4,/srv/wire/in,ScanTwice", CComWireService::kInputFolder, "/srv/wire/in\\", "", "", 1},
        {"4,\\\\srv\\httpdrop", CComWireService::kInputFolder, "\\\\srv\\httpdrop\\", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CComWireService service(m_context);
        service.ConfigureInput(c.value, 100);
        EXPECT_EQ(service.m_nInputType, c.inputType);
        EXPECT_EQ(service.m_strInput, c.input);
        EXPECT_EQ(service.m_strUrlUser, c.user);
        EXPECT_EQ(service.m_strUrlPassword, c.password);
        EXPECT_EQ(service.m_bScanTwice, c.scanTwice);
        EXPECT_TRUE(service.IsInputOpen());
    }
    // None of these shows a message box, since they need no port.
    EXPECT_TRUE(m_view.messageBoxes.empty());
}

TEST_F(ComWireServiceTest, ValuesWithoutASpecShowTheSettingWithCredentialsHidden) {
    // When no spec can be read, the whole value is shown, except that a URL loses the fields after
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "Invalid INI setting: 5"},
        {",C:\\x", "Invalid INI setting: ,C:\\x"},
        {"", "Invalid INI setting: "},
        {",https://h/feed,user,secret", "Invalid INI setting: ,https://h/feed"},
    };
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value);
        m_view.messageBoxes.clear();
        CComWireService service(m_context);
        service.ConfigureInput(value, 100);
        ASSERT_EQ(m_view.messageBoxes.size(), 1u);
        EXPECT_EQ(m_view.messageBoxes[0], shown);
        EXPECT_FALSE(service.IsInputOpen());
    }
}

TEST(ServiceDisplayTextTest, LeavesOutOnlyTheCredentialsOfAUrlAndThoseWrittenIntoIt) {
    // For these URL types, the fields after the URL are dropped and a user:password@ before the
    // host is removed, while an '@' in the path is kept. Other values pass unchanged. In a
    // '|'-separated value, the third field of each comma-separated part is replaced with "****".
    const std::pair<const char*, const char*> cases[] = {
        {"106,HTTP://h/top.xml,reader,pa,ss", "106,HTTP://h/top.xml"},
        {"106,https://h/top.xml,reader", "106,https://h/top.xml"},
        {"106,https://h/top.xml", "106,https://h/top.xml"},
        {"118,http://reader:pa55@h:81/rss.xml,u,p", "118,http://h:81/rss.xml"},
        {"118,http://h:81/news/@rss.xml", "118,http://h:81/news/@rss.xml"},
        {"12,1,9600,N,8,1", "12,1,9600,N,8,1"},
        {"4,C:\\Wire\\In,ScanTwice", "4,C:\\Wire\\In,ScanTwice"},
        {"4,httpdrop,ScanTwice", "4,httpdrop,ScanTwice"},
        {"5", "5"},
        // A type that looks like a URL leaves the input's credentials hidden all the same.
        {"x://a:b@,ftp://wire:s3cret@h/in", "x://,ftp://h/in"},
        {"Sports|x|y|,/srv/in|wire|s3cret|", "Sports|x|****|,/srv/in|wire|****|"},
    };
    for (const auto& [value, shown] : cases)
        EXPECT_EQ(ServiceDisplayText(value), shown) << value;
    // A zero byte ends the value, as the system reads it; no status line prints one.
    EXPECT_EQ(ServiceDisplayText(std::string("4,/srv/wire\0/in", 15)), "4,/srv/wire");
    // Credentials after a zero byte are cut off along with it.
    EXPECT_EQ(ServiceDisplayText(std::string("118,http://h/a\0,reader,s3cret", 29)), "118,http://h/a");
}

TEST_F(ComWireServiceTest, ReadSettingsReadsAudioPathAndTakeAudioOnlyForScanTwice) {
    struct Case {
        const char* service;
        std::string ini;
        const char* audioPath;
        int translate;
        bool translateKeyInFile;
    };
    // Audio Path falls back to its default when missing or empty, and gains a trailing backslash.
    // Translate Take Audio is read, and written when absent, only for a ScanTwice service; other
    // services leave an existing key in place but take 0.
    const Case cases[] = {
        {"4,C:\\In", "", "W:\\Wire\\Audio\\", 0, false},
        {"4,C:\\In", "[Service4]\r\nAudio Path=D:\\Clips\r\nTranslate Take Audio=Yes\r\n", "D:\\Clips\\", 0, true},
        {"4,C:\\In,ScanTwice", "[Service4]\r\nAudio Path=\r\nTranslate Take Audio=on\r\n", "W:\\Wire\\Audio\\", 1,
         true},
        {"4,C:\\In,ScanTwice", "[Service4]\r\nAudio Path=E:\\A\\\r\n", "E:\\A\\", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service + (" " + c.ini));
        // Each case gets its own file, because ReadSettings writes defaults back into it.
        const std::string ini = m_dir / ("settings" + std::to_string(n++) + ".ini");
        testsupport::WriteFileBytes(ini, c.ini);
        CComWireService service(m_context);
        service.ConfigureInput(c.service, 100);
        service.ReadSettings("Service4", ini);
        EXPECT_EQ(service.m_strAudioPath, c.audioPath);
        EXPECT_EQ(service.m_bTranslateTakeAudio, c.translate);
        const std::string written = testsupport::ReadFileBytes(ini);
        EXPECT_NE(written.find("Audio Path="), std::string::npos);
        EXPECT_EQ(written.find("Translate Take Audio=") != std::string::npos, c.translateKeyInFile);
    }
}

TEST_F(ComWireServiceTest, MarkerlessServiceHandsOutOneStoryPerRead) {
    // A fixed clock makes the "Time last checked" text exact.
    platform::ManualClock clock(platform::MakeLocalTime(2024, 3, 5, 14, 5, 9));
    platform::ScopedClock useClock(clock);
    auto service = SerialService(nullptr);

    const std::string first(300, 'a');
    m_pty.WriteFarEnd(first);
    // Read without feeding: the whole block counts as a story and stays for whoever feeds it.
    const std::uint8_t* raw = nullptr;
    int n = -1;
    // With feeding off, the block is held: 300 bytes are counted, the read position is 0, nothing
    // is in the story, and n is left at 0.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return service->ReadInput(&raw, &n, false); }));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(service->m_nInputCount, 300);
    EXPECT_EQ(service->m_nInputPos, 0);
    EXPECT_EQ(service->m_nStoryLength, 0);
    EXPECT_EQ(m_view.controls[1027], "Time last checked: 14:05:09");

    // Without markers, the whole held block becomes one story at the next ReadStory.
    EXPECT_EQ(ReadUntilStory(*service), first);
    EXPECT_EQ(StoryText(*service), first);
    // With nothing new, ReadStory returns false with a count of 0.
    EXPECT_FALSE(service->ReadStory(&raw, &n));
    EXPECT_EQ(n, 0);

    // A shorter story after a longer one still ends where its own bytes end.
    service->ResetStory();
    // These 11 bytes follow 300, so the story must be zero-terminated at 11, leaving none of the
    // earlier 'a's.
    m_pty.WriteFarEnd("short story");
    EXPECT_EQ(ReadUntilStory(*service), "short story");
    EXPECT_STREQ(service->m_szStory.get(), "short story");
}

TEST_F(ComWireServiceTest, MarkerSplitAcrossReadsEndsTheStoryOnTheLaterRead) {
    // The marker is CR LF followed by four 'N's.
    auto service = SerialService("\r\nNNNN");
    const std::uint8_t* raw = nullptr;
    int n = 0;

    // These 17 bytes are 13 of text, CR LF and half the marker; all of them go into the story
    // while it stays open.
    m_pty.WriteFarEnd("Storm warning\r\nNN");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        EXPECT_FALSE(service->ReadStory(&raw, &n));
        return service->m_nStoryLength == 17;
    }));
    m_pty.WriteFarEnd("NN\r\n");
    // The completing call's raw bytes are only the "NN" that finished the marker; the CR LF after
    // it is left in the input.
    EXPECT_EQ(ReadUntilStory(*service), "NN");
    EXPECT_EQ(StoryText(*service), "Storm warning\r\nNNNN");
    // The rest of the block begins the next story.
    service->ResetStory();
    // That CR LF alone completes no story, but it is copied into the new one.
    EXPECT_FALSE(service->ReadStory(&raw, &n));
    EXPECT_EQ(StoryText(*service), "\r\n");
}

TEST_F(ComWireServiceTest, BlockWithTwoStoriesYieldsOnePerCallAndIsEchoedOnce) {
    auto service = SerialService("\r\nNNNN");
    // The echo file already holds bytes, so the test can show that echoing appends rather than
    // replaces.
    service->m_bPortEcho = 1;
    m_context.settings.m_strPortEchoFilename = m_dir / "echo.bin";
    testsupport::WriteFileBytes(m_dir / "echo.bin", "kept|");

    const std::string block = "first\r\nNNNNsecond\r\nNNNN";
    m_pty.WriteFarEnd(block);
    EXPECT_EQ(ReadUntilStory(*service), "first\r\nNNNN");
    // The whole block was read at once, though only the first story was handed out.
    EXPECT_EQ(service->m_nInputCount, static_cast<int>(block.size()));
    service->ResetStory();

    const std::uint8_t* raw = nullptr;
    int n = 0;
    // The second story comes from bytes already held, with no new read from the line.
    ASSERT_TRUE(service->ReadStory(&raw, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(n)), "second\r\nNNNN");
    EXPECT_EQ(StoryText(*service), "second\r\nNNNN");
    // The block is appended to the echo file once, as it was read, not once per story.
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir / "echo.bin"), "kept|" + block);
    EXPECT_FALSE(service->PortEchoFailed());
}

TEST_F(ComWireServiceTest, CaptureOffReadsEchoesAndDropsTheBlock) {
    auto service = SerialService(nullptr);
    service->m_bPortEcho = 1;
    service->m_bCaptureEnabled = 0;
    m_context.settings.m_strPortEchoFilename = m_dir / "echo.bin";
    const std::uint8_t* raw = nullptr;
    int n = 0;

    m_pty.WriteFarEnd("dropped bytes");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        EXPECT_FALSE(service->ReadStory(&raw, &n));
        return testsupport::ReadFileBytes(m_dir / "echo.bin") == "dropped bytes";
    }));
    // After echoing, the block is discarded: nothing is counted and nothing is in the story.
    EXPECT_EQ(service->m_nInputCount, 0);
    EXPECT_EQ(service->m_nStoryLength, 0);

    // An echo file that cannot be opened costs only the echo, and says so.
    m_context.settings.m_strPortEchoFilename = m_dir.Path();
    m_pty.WriteFarEnd("more");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        EXPECT_FALSE(service->ReadStory(&raw, &n));
        return service->PortEchoFailed();
    }));
    // With capture back on, "kept" becomes a story, the failure flag clears, and the echo appends
    // "kept" after the first block; "more" never reached the file.
    service->m_bCaptureEnabled = 1;
    m_context.settings.m_strPortEchoFilename = m_dir / "echo.bin";
    m_pty.WriteFarEnd("kept");
    EXPECT_EQ(ReadUntilStory(*service), "kept");
    EXPECT_FALSE(service->PortEchoFailed());
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir / "echo.bin"), "dropped byteskept");
}

TEST_F(ComWireServiceTest, SendTestLineCyclesTheThreeLinesOnTheWire) {
    auto service = SerialService(nullptr);
    // The three lines are sent in turn, one per call.
    const std::string lines[3] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*(\r\n",
    };
    // Four calls: after the third the cycle wraps to the first line, leaving the next index at 1.
    const std::string expected = lines[0] + lines[1] + lines[2] + lines[0];
    for (int i = 0; i < 4; ++i)
        service->SendTestLine();
    EXPECT_EQ(m_pty.ReadFarEnd(expected.size(), 5000), expected);
    EXPECT_EQ(service->m_nNextTestLine, 1);

    // A service whose port never opened still steps through its lines.
    CComWireService unopened(m_context);
    // "12,1,9600" lacks fields, so the port stays closed.
    unopened.ConfigureInput("12,1,9600", 100);
    unopened.SendTestLine();
    unopened.SendTestLine();
    // The index still advances from 0 to 1 to 2 without an open port.
    EXPECT_EQ(unopened.m_nNextTestLine, 2);
}

} // namespace
