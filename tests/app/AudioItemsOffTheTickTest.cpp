// Audio items whose audio lies on an FTP server, through the station's tick: the move runs off the
// tick, a serial service's stories are stored meanwhile, and the item's story follows once the move
// is over. The item is handed to its service directly, as its watched folder would hand it.
#include "access/FtpClientPool.h"
#include "app/FeedReaders.h"
#include "app/Halvor32Dlg.h"
#include "parsers/APService.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/FtpPool.h"
#include "support/PseudoTerminal.h"
#include "support/SerialStory.h"
#include "support/ServerProcess.h"
#include "support/StationFixture.h"
#include "support/WaitUntil.h"
#include "webfeeds/APXmlService.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A service that reads the item it is given once, whole, as its folder would.
template <typename Base>
class HandedItem : public Base {
public:
    template <typename... Args>
    explicit HandedItem(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->m_nInputType = CComWireService::kInputFolder;
    }
    bool ReadInput(const std::uint8_t** ppRaw, int* pnRaw, bool) override {
        *ppRaw = nullptr;
        *pnRaw = 0;
        if (item.empty())
            return false;
        const std::string document = std::exchange(item, {});
        this->ResetStory();
        for (char ch : document)
            this->AddChar(ch);
        this->MarkStoryComplete();
        return true;
    }

    std::string item;
};

using testsupport::SerialApStory;

class AudioItemsOffTheTickTest : public testsupport::StationTest {
protected:
    void SetUp() override {
        // A close that left work behind (as one below does) keeps the FTP stop.
        ResetFtpStop();
        testsupport::CloseFtpClientPool();
        platform::MakeDirectory(served / "in");
        for (const char* folder : {"W", "W/Wire", "W/Wire/Audio"})
            platform::MakeDirectory(dir / folder);
        OpenStore();
        const std::string ports = dir / "ports.ini";
        testsupport::WriteFileBytes(ports, "[ComPorts]\r\nCOM1=" + line.SlavePath() + "\r\n");
        platform::SetComPortsFile(ports);
        auto serial = std::make_unique<CAPService>(dlg, 0);
        serial->ConfigureInput("0,1,9600,N,8,1", 100);
        platform::SetComPortsFile("");
        ASSERT_TRUE(serial->IsInputOpen());
        dlg.SetService(1, std::move(serial));
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    std::vector<std::string> StoredSlugs() const { return wirebytes::StoredSlugs(testsupport::ReadFileBytes(DataPath())); }
    bool TickUntil(const std::function<bool()>& done) {
        return testsupport::WaitUntil([&] {
            dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
            return done();
        });
    }

    testsupport::TempDir served;
    testsupport::ScopedDriveFolder driveW{'W', dir / "W"};
    testsupport::PseudoTerminal line;
};

TEST_F(AudioItemsOffTheTickTest, ASerialServiceKeepsItsTickWhileAnItemsAudioComesDownFromTheServer) {
    const std::string apDocument =
        "<entry><apcm:ContentMetadata><apcm:HeadLine>Budget passes</apcm:HeadLine>"
        "<apcm:SlugLine>BC-Budget-Vote</apcm:SlugLine><apcm:ByLine Title=\"Speaker\">Dana Reyes</apcm:ByLine>"
        "</apcm:ContentMetadata><link OriginalFileName=\"b.wav\"/></entry>";
    const std::string item127 = "<Story><Item><SLUG>Council votes</SLUG><FILENAME>news\\0412.wav</FILENAME>"
                                "<VOICE>Dana Reyes</VOICE><LEAD>The council met.</LEAD></Item></Story>";
    const struct {
        int wireType;
        std::string document;
        std::string audio;
        std::string slug;
    } cases[] = {
        {124, apDocument, "b.wav", "BC-Budget-Vote"},
        {127, item127, "0412.mp3", "Council votes"},
    };
    std::vector<std::string> stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wireType);
        // The first listing of the server's run waits three seconds, with the whole server.
        testsupport::ServerProcess server{"ftp_server.py", {served.Path(), "halvor", "s3cret", "--slow", "LIST=3"}};
        ASSERT_TRUE(server.IsReady());
        testsupport::WriteFileBytes(served / ("in/" + c.audio), "audio of " + c.audio);
        std::unique_ptr<CComWireService> made;
        std::string* item = nullptr;
        if (c.wireType == 124) {
            auto service = std::make_unique<HandedItem<CAPXmlService>>(dlg, std::uint16_t{124});
            item = &service->item;
            made = std::move(service);
        } else {
            auto service = std::make_unique<HandedItem<CAPService>>(dlg, std::uint16_t{127}, CreateFeedReader(127, dlg));
            item = &service->item;
            made = std::move(service);
        }
        made->m_strInput = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|s3cret|\\";
        made->m_strAudioPath = "W:\\Wire\\Audio\\";
        *item = c.document;
        dlg.SetService(0, std::move(made));

        // The tick that reads the item hands its move over; the serial stories that come next are
        // stored by the ticks after it while the server still takes its time.
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        for (const std::string slug : {"ONE", "TWO", "THREE"}) {
            line.WriteFarEnd(SerialApStory(slug + std::to_string(c.wireType)));
            stored.push_back(slug + std::to_string(c.wireType));
            ASSERT_TRUE(TickUntil([&] { return StoredSlugs().size() == stored.size(); }));
        }
        EXPECT_EQ(StoredSlugs(), stored);
        EXPECT_TRUE(platform::PathExists(served / ("in/" + c.audio)));

        // Then the item's story, naming the audio now in the audio folder.
        stored.push_back(c.slug);
        ASSERT_TRUE(TickUntil([&] { return StoredSlugs().size() == stored.size(); }));
        EXPECT_EQ(StoredSlugs(), stored);
        EXPECT_EQ(testsupport::ReadFileBytes(dir / ("W/Wire/Audio/" + c.audio)), "audio of " + c.audio);
        EXPECT_FALSE(platform::PathExists(served / ("in/" + c.audio)));
    }
}

// The audio of a type-127 item in a local folder is a FIFO nobody writes (a hung mount alike): its
// open blocks. The serial stories are stored meanwhile, and the close leaves the move behind with
// one line instead of waiting for it.
TEST_F(AudioItemsOffTheTickTest, AnAudioFileThatBlocksNeitherHoldsUpTheTickNorTheClose) {
    platform::MakeDirectory(dir / "items");
    const std::string fifo = dir / "items/0412.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Whatever blocks on the FIFO is let go at the end, or after a while: a tick that waits for it
    // comes back, late.
    std::atomic<bool> released{false};
    auto release = [&] {
        if (!released.exchange(true)) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    };
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release();
    });

    auto service = std::make_unique<HandedItem<CAPService>>(dlg, std::uint16_t{127}, CreateFeedReader(127, dlg));
    service->m_nServiceNumber = 1;
    service->m_strInput = dir / "items/";
    service->m_strAudioPath = "W:\\Wire\\Audio\\";
    service->item = "<Story><Item><SLUG>Stuck</SLUG><FILENAME>0412.wav</FILENAME></Item></Story>";
    dlg.SetService(0, std::move(service));

    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    line.WriteFarEnd(SerialApStory("WHILESTUCK"));
    ASSERT_TRUE(TickUntil([&] { return StoredSlugs().size() == 1; }));
    EXPECT_FALSE(released) << "the tick waited for the FIFO";
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"WHILESTUCK"});

    dlg.CloseDown();
    EXPECT_FALSE(released) << "the close waited for the FIFO";
    const std::vector<std::string> status = Status();
    EXPECT_EQ(std::count(status.begin(), status.end(),
                         "Service1 left its file work behind: a copy, move or write of a file did not end in time"),
              1);
    release();
    watchdog.join();
}

} // namespace
