// A serial line that goes away (its far end closed, the device node gone) and comes back: every
// port owner closes it, says so once, tries again every five seconds on the station's clock and
// says once that it is back, and the line then works as before.
#include "capture/AlarmService.h"
#include "capture/ComPort.h"
#include "capture/ComWireService.h"
#include "capture/RefeedTargets.h"
#include "capture/Txt2ComService.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingModemLines.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::PseudoTerminal;
using testsupport::StatusLines;

// COM1 is the link dir/tty, which leads to a pseudo-terminal while the line is there: closing the
// far end and removing the link is a line unplugged, a new pair behind the link the line back.
class LostLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM1=" + Link() + "\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
    }
    void TearDown() override { platform::SetComPortsFile(""); }

    std::string Link() const { return dir / "tty"; }
    std::string Line() const { return "COM1 (" + Link() + ")"; }
    void Plug() {
        pty = std::make_unique<PseudoTerminal>();
        ASSERT_EQ(::symlink(pty->SlavePath().c_str(), Link().c_str()), 0);
        // Only the port under test holds the line's own side.
        pty->CloseSlave();
    }
    void Unplug() {
        platform::RemoveFile(Link());
        pty.reset();
    }
    std::vector<std::string> Lines() const { return StatusLines(context.log); }
    // The lines that came since the last call.
    std::vector<std::string> NewLines() {
        std::vector<std::string> all = Lines();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    }

    testsupport::TempDir dir;
    platform::ManualClock clock{1700000000, 5000};
    platform::ScopedClock useClock{clock};
    std::vector<std::string> dtr;
    platform::ScopedModemLines modemLines{
        [this](int, const std::string&) { return std::make_unique<testsupport::RecordingModemLines>(dtr); }};
    testsupport::ServiceContext context;
    std::unique_ptr<PseudoTerminal> pty;
    std::size_t seen = 0;
};

// What arrived in the port's FIFO, until count bytes came.
std::string Queued(CComPort& port, std::size_t count) {
    std::string got;
    testsupport::WaitUntil([&] {
        std::uint8_t buffer[256];
        int n = 0;
        port.Read(buffer, sizeof buffer, &n);
        got.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        return got.size() >= count;
    });
    return got;
}

TEST_F(LostLineTest, APortIsTriedEveryFiveSecondsAndEachSpellIsOneLineWhenItStartsAndOneWhenItEnds) {
    const std::string again = "; trying again every 5 seconds";
    CComPort port;
    // No device yet: the open fails, and the first care of the port says why.
    EXPECT_EQ(port.Open(1, 9600, 0, 1, 8), E_FAIL);
    port.StartReading();
    port.KeepOpen(context.log, "Service3");
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Service3 cannot open " + Line() + ": No such file or directory" + again});

    // Tried every five seconds, without a word while the device stays away.
    Plug();
    clock.Advance(CComPort::kReopenMs - 1);
    port.KeepOpen(context.log, "Service3");
    EXPECT_FALSE(port.IsOpen()) << "not due yet";
    clock.Advance(1);
    port.KeepOpen(context.log, "Service3");
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Service3 opened " + Line() + " again"});
    pty->WriteFarEnd("first");
    EXPECT_EQ(Queued(port, 5), "first");

    // The far end goes: the reader finds the line gone, the next care closes it and says so once.
    Unplug();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        port.KeepOpen(context.log, "Service3");
        return !port.IsOpen();
    }));
    const std::vector<std::string> lost = NewLines();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(lost[0].starts_with("Service3 lost " + Line() + ": ")) << lost[0];
    EXPECT_TRUE(lost[0].ends_with(again)) << lost[0];
    for (int attempt = 0; attempt < 3; ++attempt) {
        clock.Advance(CComPort::kReopenMs);
        port.KeepOpen(context.log, "Service3");
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(NewLines().empty()) << "one line a spell";

    // Back: opened at the next try, said once, and what comes after it is taken.
    Plug();
    clock.Advance(CComPort::kReopenMs);
    port.KeepOpen(context.log, "Service3");
    ASSERT_TRUE(port.IsOpen());
    port.KeepOpen(context.log, "Service3");
    EXPECT_EQ(NewLines(), std::vector<std::string>{"Service3 opened " + Line() + " again"});
    pty->WriteFarEnd("after the return");
    EXPECT_EQ(Queued(port, 16), "after the return");
    const std::uint8_t reply[] = {'o', 'k'};
    EXPECT_EQ(port.Write(reply, 2), S_OK);
    EXPECT_EQ(pty->ReadFarEnd(2, 5000), "ok");
}

// One far end of the COM refeed: whatever the format, the same text.
class FixedStory : public IRefeedStory {
public:
    explicit FixedStory(CStatusLog& log) : m_Log(log) {}
    std::string Text(int, const tagURL_REFEED_STRUCT*) const override { return "now playing\r\n"; }
    void StartUrlRefeed(int, const std::string&) override {}
    CStatusLog& Log() const override { return m_Log; }

private:
    CStatusLog& m_Log;
};

TEST_F(LostLineTest, EveryPortOwnerOpensItsLostLineAgainAndItWorksAsBefore) {
    struct Owner {
        std::string name;  // as its lines name it
        // Makes the owner with its port open on COM1; then one tick of the owner's care, and what
        // shows the line works after its return.
        std::function<void()> make;
        std::function<void()> tick;
        std::function<void()> works;
    };
    std::unique_ptr<CComWireService> input;
    std::unique_ptr<CAlarmService> alarm;
    std::unique_ptr<Ctxt2COMService> sender;
    std::unique_ptr<CComRefeed> refeed;
    FixedStory story(context.log);
    const std::uint8_t* raw = nullptr;
    int count = 0;
    const Owner owners[] = {
        {"Service3",
         [&] {
             input = std::make_unique<CComWireService>(context);  // no end markers: a read is a story
             input->m_nServiceNumber = 3;
             input->ConfigureInput("0,1,9600,N,8,1", 100);
         },
         [&] {
             input->ReadStory(&raw, &count);
             input->Input()->KeepOpen();  // as the timer loop does for every service
         },
         [&] {
             pty->WriteFarEnd("story after the return");
             ASSERT_TRUE(testsupport::WaitUntil([&] { return input->ReadStory(&raw, &count); }));
             EXPECT_EQ(std::string(input->m_szStory.get(), static_cast<std::size_t>(input->m_nStoryLength)),
                       "story after the return");
         }},
        {"Alarm",
         [&] {
             alarm = std::make_unique<CAlarmService>(context);
             alarm->SetDirectory(dir / "Alarm");
             ASSERT_TRUE(alarm->OpenPort(1));
             alarm->Enable();
         },
         [&] { alarm->OnTimerTick(); },
         [&] {
             EXPECT_EQ(dtr.back(), "DTR on") << "the line opens with DTR raised";
             alarm->TriggerAlarm();
             EXPECT_EQ(dtr.back(), "DTR off");
         }},
        {"TXT2COM",
         [&] {
             sender = std::make_unique<Ctxt2COMService>(context);
             sender->SetDirectory(dir / "TXT2COM");
             ASSERT_TRUE(sender->OpenPort("COM1,1,9600,N,8,1"));
         },
         [&] { sender->SendNextChunk(true); },
         [&] {
             testsupport::WriteFileBytes(dir / "TXT2COM/Dyn1.txt", "text after the return");
             // The folder is listed off the tick, before the choosing call.
             sender->AskListing();
             ASSERT_TRUE(sender->WaitListing(60000));
             EXPECT_TRUE(sender->SendNextChunk(false));
             EXPECT_EQ(pty->ReadFarEnd(21, 5000), "text after the return");
         }},
        {"Service3 COM Refeed",
         [&] {
             testsupport::WriteFileBytes(dir / "refeed.ini", "[Service3]\r\nCOM Refeed Enable=Yes\r\n"
                                                             "COM Refeed Port=1,9600,N,8,1\r\n");
             refeed = std::make_unique<CComRefeed>();
             refeed->ReadSettings(CRefeedKeys("Service3", dir / "refeed.ini", [](const std::string&, const std::string&) {}));
             ASSERT_NE(refeed->m_pComRefeedPort, nullptr);
             ASSERT_TRUE(refeed->m_pComRefeedPort->IsOpen());
         },
         [&] { refeed->Send(story); },
         [&] {
             pty->ReadFarEndWaiting();
             refeed->Send(story);
             EXPECT_EQ(pty->ReadFarEnd(13, 5000), "now playing\r\n");
         }},
    };
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        Plug();
        owner.make();
        owner.tick();
        EXPECT_TRUE(NewLines().empty()) << "a line that works is not spoken of";

        Unplug();
        std::vector<std::string> lost;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            owner.tick();
            lost = NewLines();
            return !lost.empty();
        }));
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_TRUE(lost[0].starts_with(owner.name + " lost " + Line() + ": ")) << lost[0];
        clock.Advance(CComPort::kReopenMs);
        owner.tick();
        EXPECT_TRUE(NewLines().empty());

        Plug();
        clock.Advance(CComPort::kReopenMs);
        owner.tick();
        EXPECT_EQ(NewLines(), std::vector<std::string>{owner.name + " opened " + Line() + " again"});
        owner.works();
        Unplug();
    }
}

} // namespace
