// What a serial line brought is the station's own: a close stores every whole story of it, also
// those still queued behind the block in hand, and holds the bytes of the one without its end in
// the on-hold dump; a line lost in the middle of a story ends that story the same way, and the
// first story after the line is back starts clean.
#include "app/Halvor32Dlg.h"
#include "capture/SerialInput.h"
#include "parsers/APService.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/SerialStory.h"
#include "support/StationFixture.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::SerialApStory;

// COM1 is the link dir/tty to a pseudo-terminal while the line is there.
class SerialStoriesKeptTest : public testsupport::StationTest {
protected:
    void SetUp() override {
        OpenStore();
        testsupport::WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM1=" + dir / "tty" + "\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
        Plug();
        auto made = std::make_unique<CAPService>(dlg, 0);
        made->m_nServiceNumber = 3;
        made->ConfigureInput("0,1,9600,N,8,1", 100);
        ASSERT_TRUE(made->IsInputOpen());
        service = made.get();
        dlg.SetService(2, std::move(made));
    }
    void TearDown() override { platform::SetComPortsFile(""); }

    void Plug() {
        line = std::make_unique<testsupport::PseudoTerminal>();
        ASSERT_EQ(::symlink(line->SlavePath().c_str(), (dir / "tty").c_str()), 0);
        line->CloseSlave();
    }
    void Unplug() {
        platform::RemoveFile(dir / "tty");
        line.reset();
    }
    // Until the port's reader has queued `count` bytes: the station has them.
    void WaitQueued(int count) {
        auto* serial = dynamic_cast<CSerialInput*>(service->Input());
        ASSERT_NE(serial, nullptr);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return serial->m_Port.QueuedInputCount() >= count; }));
    }
    std::vector<std::string> StoredSlugs() const { return wirebytes::StoredSlugs(testsupport::ReadFileBytes(DataPath())); }
    std::string Dump() const {
        const std::string folder = dir / "Kestravon/Wire/HalvFeed/OnHold/3/";
        const std::vector<std::string> names = platform::ListDirectory(folder);
        return names.size() == 1 ? testsupport::ReadFileBytes(folder + names[0]) : "(" + std::to_string(names.size()) + " dumps)";
    }
    bool Said(const std::string& start) const {
        const std::vector<std::string> status = Status();
        return std::any_of(status.begin(), status.end(), [&](const std::string& s) { return s.starts_with(start); });
    }

    std::unique_ptr<testsupport::PseudoTerminal> line;
    CComWireService* service = nullptr;
};

TEST_F(SerialStoriesKeptTest, ACloseStoresEveryWholeStoryTheLineBroughtAndHoldsTheUnendedOne) {
    std::string bytes;
    std::vector<std::string> slugs;
    for (int i = 1; i <= 8; ++i) {
        slugs.push_back("STORY" + std::to_string(i));
        bytes += SerialApStory(slugs.back());
    }
    const std::string unended = SerialApStory("NINE").substr(0, 30);
    line->WriteFarEnd(bytes + unended);
    // One tick takes the first story; the rest waits in the block and in the port's queue.
    WaitQueued(static_cast<int>(bytes.size() + unended.size()));
    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    dlg.CloseDown();
    EXPECT_EQ(StoredSlugs(), slugs);
    EXPECT_EQ(Dump(), unended);
    EXPECT_TRUE(Said("Service3 closed with a story under way: its 30 bytes are held in C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\3\\"))
        << testing::PrintToString(Status());
}

TEST_F(SerialStoriesKeptTest, ACloseWithNoStoryUnderWayHoldsNothing) {
    line->WriteFarEnd(SerialApStory("ONLY") + "\r\n");
    WaitQueued(static_cast<int>(SerialApStory("ONLY").size()) + 2);
    dlg.CloseDown();
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"ONLY"});
    EXPECT_FALSE(platform::PathExists(dir / "Kestravon/Wire/HalvFeed/OnHold/3"));
    EXPECT_FALSE(Said("Service3 closed"));
}

TEST_F(SerialStoriesKeptTest, ALineLostInTheMiddleOfAStoryEndsItAndTheStoryAfterItsReturnStartsClean) {
    const std::string cut = SerialApStory("CUT").substr(0, 40);
    line->WriteFarEnd(SerialApStory("BEFORE") + cut);
    WaitQueued(static_cast<int>(SerialApStory("BEFORE").size() + cut.size()));
    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"BEFORE"});

    Unplug();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        return Said("Service3 lost its line with a story under way");
    })) << testing::PrintToString(Status());
    EXPECT_EQ(Dump(), cut);
    EXPECT_TRUE(Said("Service3 lost its line with a story under way: its 40 bytes are held in C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\3\\"));

    Plug();
    clock.Advance(CComPort::kReopenMs);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        return Said("Service3 opened COM1");
    }));
    line->WriteFarEnd(SerialApStory("AFTER"));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        return StoredSlugs().size() == 2;
    }));
    EXPECT_EQ(StoredSlugs(), (std::vector<std::string>{"BEFORE", "AFTER"}));
    const std::string stored = testsupport::ReadFileBytes(DataPath());
    EXPECT_EQ(stored.find("CUT"), std::string::npos);
}

} // namespace
