// The station in this process, its store on a share that goes away while a story is written: a
// termination signal in the middle of the flush's retries ends them, the story goes to its
// on-hold dump and the station closes in order.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/HeadlessView.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/SignalWatch.h"
#include "platform/TickLoop.h"
#include "support/TempDir.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// A clock that moves only by the station's own waits, and raises SIGTERM once they pass a moment.
class SignallingClock : public platform::ManualClock {
public:
    using ManualClock::ManualClock;
    void SleepMs(std::uint32_t ms) override {
        ManualClock::SleepMs(ms);
        if (!m_bRaised && MonotonicMs() >= raiseAtMs) {
            m_bRaised = true;
            std::raise(SIGTERM);
        }
    }
    std::uint64_t raiseAtMs = UINT64_MAX;

private:
    bool m_bRaised = false;
};

TEST(WireFileLostTest, SigtermInTheFlushRetriesHoldsTheStoryAndClosesTheStationInOrder) {
    platform::SignalWatch signals;
    ASSERT_TRUE(signals.IsValid());
    testsupport::TempDir base;
    const std::string previousBase = platform::BaseFolder();
    platform::SetBaseFolder(base.Path());
    for (const char* folder : {"HALVFEED", "Wire", "C", "C/Wire", "C/Wire/In"})
        platform::MakeDirectory(base / folder);
    const std::string data = base / "Wire/WIRE.DAT";
    wirebytes::WriteNewStore(data, base / "Wire/WIRE.IDX");
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI",
                                "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" +
                                    std::to_string(wirebytes::kNewStoreSlots) +
                                    "\r\nService1=0,C:\\Wire\\In\r\n[ComFileInput]\r\nDelayInSeconds=0\r\n"
                                    "Scan Twice Min Passes=0\r\n[Drives]\r\nW=" + base.Path() + "\r\n");
    const std::string story = std::string("\x16\x16\x01") + "a0417\x1f" + "r w BC-\n" + "u i LOST-SHARE 04-11 0123\r\n\x02" +
                              "Held while the share was away.\r\n\x04";
    testsupport::WriteFileBytes(base / "C/Wire/In/0417.txt", story);

    SignallingClock clock(platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000);
    platform::ScopedClock useClock(clock);
    // The share goes with the story's write and does not come back.
    bool gone = false;
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        if (path != data)
            return 0;
        if (op == platform::FileOp::Write && !gone) {
            gone = true;
            clock.raiseAtMs = clock.MonotonicMs() + 25000;
        }
        return gone && op != platform::FileOp::Remove ? EIO : 0;
    });

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::uint64_t closedAfterMs = 0;
    {
        app::HeadlessView view(&signals, out, err);
        CHalvor32Dlg dlg(view);
        view.AttachStatusRing(dlg.m_StatusLines, &dlg.m_nLastStatusLine);
        const char* argv[] = {"halvor32-headless", "NoSplash", nullptr};
        const int result = g_theApp.InitInstance(2, argv, dlg, [&](CHalvor32Dlg& running) {
            EXPECT_TRUE(platform::RunTickLoop(
                signals, 5, [&] { running.OnTimer(CHalvor32Dlg::kCaptureTimer); }, [&](int) { running.CloseDown(); },
                [&] { return running.IsEnded(); }));
        });
        EXPECT_EQ(result, 0);
        closedAfterMs = clock.MonotonicMs() - 5000;
    }
    std::fclose(out);
    std::fclose(err);
    g_theApp = CHalvor32App{};
    platform::SetBaseFolder(previousBase);
    platform::ClearDriveFolders();

    EXPECT_TRUE(gone);
    // Closed within the wait the signal came in, not after ten minutes of retries.
    EXPECT_LT(closedAfterMs, 40000u);
    EXPECT_GE(closedAfterMs, 25000u);
    const std::string dumps = base / "C/Kestravon/Wire/HalvFeed/OnHold/1/";
    const auto held = platform::ListDirectory(dumps);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(testsupport::ReadFileBytes(dumps + held[0]), story);
    const auto logs = platform::ListDirectory(base / "HALVFEED/LOG");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = testsupport::ReadFileBytes(base / ("HALVFEED/LOG/" + logs[0]));
    EXPECT_NE(log.find("ERROR! Unknown error writing the wire file. The station is closing. Write aborted."), std::string::npos)
        << log;
    EXPECT_NE(log.find("Story LOST-SHARE not written to the wire file. Held in C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\1\\"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Max retries exhausted"), std::string::npos);
}

} // namespace
