// The watchdog client against a recording stand-in library in a fresh base folder, and the
// service manager's notify socket.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/SystemdNotify.h"
#include "support/NotifyListener.h"
#include "support/RecordingView.h"
#include "support/ScopedEnv.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kTimer = std::to_string(0x5EED);  // what the stand-in's open returns

using testsupport::NotifyListener;
using testsupport::ScopedEnv;

// A base folder with a settings file, the stand-in library when asked, a station started on the
// manual clock, and the library's record of calls.
class Station {
public:
    explicit Station(const std::string& kickOff) : m_log("HALVOR_VANTREL_LOG", (dir / "calls.log").c_str()) {
        testsupport::WriteFileBytes(dir / "HALVFEED/HALVFEED.INI", "[KickOff]\r\n" + kickOff);
    }
    // The dialog goes while the clock and the library's log variable are still in place.
    ~Station() { dlg.reset(); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void InstallLibrary(const std::string& built = HALVOR_VANTREL_LIBRARY, const std::string& name = "Vantrel.so") {
        std::filesystem::copy_file(built, dir / name);
    }

    void Start() {
        const char* words[] = {"halvor32", "NoSplash"};
        dlg = std::make_unique<CHalvor32Dlg>(view);
        g_theApp.InitInstance(2, words, *dlg, [](CHalvor32Dlg&) {});
    }
    // One tick of timer 1 at `seconds` after the start.
    void TickAt(int seconds) {
        clock.Set(start + seconds);
        dlg->OnTimer(1);
    }
    // Starts, ticks at each time, and closes.
    void Run(std::initializer_list<int> ticks) {
        Start();
        for (int tick : ticks)
            TickAt(tick);
        dlg->CloseDown();
    }
    // Stands in for the service manager: NOTIFY_SOCKET names a socket in the base folder.
    const NotifyListener& ListenAsServiceManager() {
        m_manager = std::make_unique<NotifyListener>(dir / "notify");
        m_notify.emplace("NOTIFY_SOCKET", (dir / "notify").c_str());
        return *m_manager;
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream in(testsupport::ReadFileBytes(dir / "calls.log"));
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        return calls;
    }
    std::string Ini() const { return testsupport::ReadFileBytes(dir / "HALVFEED/HALVFEED.INI"); }

    testsupport::TempDir dir;
    testsupport::ScopedBaseFolder baseFolder{dir.Path()};  // outlives the dialog
    const std::time_t start = platform::MakeLocalTime(2024, 3, 1, 12, 0, 0);
    platform::ManualClock clock{start};
    testsupport::RecordingView view;
    std::unique_ptr<CHalvor32Dlg> dlg;

private:
    platform::ScopedClock m_scopedClock{clock};
    ScopedEnv m_log;
    std::unique_ptr<NotifyListener> m_manager;
    std::optional<ScopedEnv> m_notify;
};

std::string OpenCall() { return "OpenTimer " + std::to_string(::getpid()) + " Dellquist"; }
std::string SetCall(int timeout) { return "SetTimer " + kTimer + " " + std::to_string(timeout); }
std::string CloseCall() { return "CloseTimer " + kTimer; }

TEST(WatchdogTest, RearmsOnTheFirstTickThenWhenMoreThanTheDelayHasPassed) {
    struct Case {
        const char* kickOff;
        const char* libraryName;
        std::vector<int> ticks;
        std::vector<int> rearmedAt;
        int timeoutUsed;
        const char* timeoutInFile;
    };
    const std::vector<Case> cases = {
        {"Delay-In-Seconds=10\r\nTimeout-In-Seconds=300\r\n", "Vantrel.so", {0, 5, 10, 11, 20, 21, 22, 33}, {0, 11, 22, 33}, 300, "300"},
        // A time-out below five delays is raised for the library, never in the file.
        {"Delay-In-Seconds=100\r\nTimeout-In-Seconds=300\r\n", "Vantrel.so", {0, 100, 101}, {0, 101}, 500, "300"},
        {"Delay-In-Seconds=10\r\nTimeout-In-Seconds=20\r\n", "vantrel.so", {0, 11}, {0, 11}, 50, "20"},
        // The wall clock set back an hour: the re-arm goes on, paced from the new time.
        {"Delay-In-Seconds=10\r\nTimeout-In-Seconds=300\r\n", "Vantrel.so", {0, -3600, -3595, -3589}, {0, -3600, -3589}, 300, "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kickOff);
        Station station(c.kickOff);
        station.InstallLibrary(HALVOR_VANTREL_LIBRARY, c.libraryName);
        station.Start();
        ASSERT_TRUE(station.dlg->Watchdog().m_bWatchdogLoaded);

        std::vector<int> rearmedAt;
        for (int tick : c.ticks) {
            const std::size_t before = station.Calls().size();
            station.TickAt(tick);
            if (station.Calls().size() != before)
                rearmedAt.push_back(tick);
        }
        station.dlg->CloseDown();
        station.dlg->CloseDown();  // a second close closes nothing more

        std::vector<std::string> expected{OpenCall()};
        expected.insert(expected.end(), c.rearmedAt.size(), SetCall(c.timeoutUsed));
        expected.push_back(CloseCall());
        EXPECT_EQ(station.Calls(), expected);
        EXPECT_EQ(rearmedAt, c.rearmedAt);
        EXPECT_NE(station.Ini().find("\r\nTimeout-In-Seconds=" + std::string(c.timeoutInFile) + "\r\n"), std::string::npos);
    }
}

TEST(WatchdogTest, RearmingPausesWhileStoriesOrSerialTextFilesStopComing) {
    struct Case {
        const char* key;
        std::time_t& (*health)(CHalvor32Dlg&);
    };
    const auto lastRead = [](CHalvor32Dlg& dlg) -> std::time_t& { return dlg.Pipeline().m_tLastRead; };
    const auto lastTxt2Com = [](CHalvor32Dlg& dlg) -> std::time_t& { return dlg.Watchdog().m_tLastTxt2Com; };
    for (const Case& c : {Case{"Story-Timeout-In-Seconds", lastRead}, Case{"TXT2COM-Timeout-In-Seconds", lastTxt2Com}}) {
        SCOPED_TRACE(c.key);
        Station station("Delay-In-Seconds=10\r\nTimeout-In-Seconds=300\r\n" + std::string(c.key) + "=600\r\n");
        station.InstallLibrary();
        station.Start();
        ASSERT_EQ(c.health(*station.dlg), station.start);  // start-up counts as the last activity

        station.TickAt(0);
        station.TickAt(589);
        const std::size_t armed = station.Calls().size();
        station.TickAt(600);  // ten minutes without: no re-arm, however long it lasts
        station.TickAt(1200);
        EXPECT_EQ(station.Calls().size(), armed);

        c.health(*station.dlg) = station.start + 1200;  // a story read, a file started again
        station.TickAt(1201);
        EXPECT_EQ(station.Calls(), (std::vector<std::string>{OpenCall(), SetCall(300), SetCall(300), SetCall(300)}));
    }
}

TEST(WatchdogTest, MissingOrIncompleteLibraryOrNoDelayLeavesTheWatchdogSilent) {
    struct Case {
        const char* name;
        const char* kickOff;
        std::function<void(Station&)> install;
    };
    const std::vector<Case> cases = {
        {"no library", "Delay-In-Seconds=10\r\n", [](Station&) {}},
        {"not a library", "Delay-In-Seconds=10\r\n",
         [](Station& s) { testsupport::WriteFileBytes(s.dir / "Vantrel.so", "MZ not an ELF file"); }},
        {"no Vantrel_TerminateProcess", "Delay-In-Seconds=10\r\n",
         [](Station& s) { s.InstallLibrary(HALVOR_VANTREL_INCOMPLETE_LIBRARY); }},
        {"delay 0", "Delay-In-Seconds=0\r\n", [](Station& s) { s.InstallLibrary(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station station(c.kickOff);
        c.install(station);
        const NotifyListener& manager = station.ListenAsServiceManager();
        ASSERT_TRUE(manager.bound);
        station.Run({0, 60});

        EXPECT_FALSE(station.dlg->Watchdog().m_bWatchdogLoaded);
        EXPECT_TRUE(station.Calls().empty());
        EXPECT_TRUE(manager.Received().empty());
        EXPECT_TRUE(station.dlg->IsEnded());
    }
}

// The headless program speaks to the service manager itself, library or none
// (e2e/ServiceManagerTest.cpp); the library's calls add no second notice.
TEST(WatchdogTest, TheLibrarysCallsLeaveTheServiceManagerToTheProgram) {
    Station station("Delay-In-Seconds=10\r\nTimeout-In-Seconds=300\r\n");
    station.InstallLibrary();
    const NotifyListener& manager = station.ListenAsServiceManager();
    ASSERT_TRUE(manager.bound);
    station.Run({0, 5, 11});

    EXPECT_TRUE(manager.Received().empty());
    EXPECT_EQ(station.Calls(), (std::vector<std::string>{OpenCall(), SetCall(300), SetCall(300), CloseCall()}));
}

TEST(WatchdogTest, NotifyReachesPathAndAbstractSocketsOnlyWhenTheVariableIsUsable) {
    testsupport::TempDir dir;
    const std::string abstractName = "@halvor-notify-" + std::to_string(::getpid());
    NotifyListener atPath(dir / "notify");
    NotifyListener abstract(abstractName);
    ASSERT_TRUE(atPath.bound && abstract.bound);

    struct Case {
        std::optional<std::string> variable;
        bool sent;
        const NotifyListener* listener;
    };
    const std::vector<Case> cases = {
        {dir / "notify", true, &atPath},
        {abstractName, true, &abstract},
        {std::nullopt, false, nullptr},
        {"", false, nullptr},
        {"relative/notify", false, nullptr},
        {"/" + std::string(200, 'n'), false, nullptr},  // longer than a socket address holds
        {dir / "nobody-listens", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("<unset>"));
        ScopedEnv notify("NOTIFY_SOCKET", c.variable ? c.variable->c_str() : nullptr);
        EXPECT_EQ(platform::SystemdNotify("WATCHDOG=1"), c.sent);
        if (c.listener) {
            EXPECT_EQ(c.listener->Received(), std::vector<std::string>{"WATCHDOG=1"});
        }
    }
    EXPECT_TRUE(atPath.Received().empty());
    EXPECT_TRUE(abstract.Received().empty());
}

} // namespace
