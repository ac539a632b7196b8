// The station's folder rounds with no descriptor to spare, run in this process: the open-file
// limit is lowered to the lowest free descriptor while files wait in a watched folder, then
// raised again. Nothing is taken meanwhile, one line says why, and every file is stored and
// deleted once descriptors are back; a close at the limit leaves the files for the next start.
#include "HeadlessStation.h"
#include "app/Halvor32Dlg.h"
#include "platform/FileSystem.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using e2e::StationFolder;

// The open-file limit lowered to the lowest free descriptor for its life.
class NoDescriptorToSpare {
public:
    NoDescriptorToSpare() {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0)
            return;
        ::close(lowest);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        m_bLowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~NoDescriptorToSpare() { Raise(); }
    NoDescriptorToSpare(const NoDescriptorToSpare&) = delete;
    NoDescriptorToSpare& operator=(const NoDescriptorToSpare&) = delete;

    bool Lowered() const { return m_bLowered; }
    void Raise() {
        if (m_bLowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_bLowered = false;
    }

private:
    rlimit m_saved{};
    bool m_bLowered = false;
};

TEST(NoDescriptorStationTest, AFolderAtTheOpenFileLimitLosesNothingAndIsReadOnceDescriptorsAreBack) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    const std::string folder = station.base / "in";
    ASSERT_TRUE(platform::MakeDirectory(folder));
    station.WriteSettings(station.Settings("Service1=2," + folder + "\r\n") +
                          "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n");
    auto drop = [&](const std::string& slug) { testsupport::WriteFileBytes(folder + "/" + slug + ".txt", e2e::ApStory(slug)); };
    auto waiting = [&] {
        std::vector<std::string> names = platform::ListDirectory(folder);
        std::sort(names.begin(), names.end());
        return names;
    };

    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        auto tick = [&] { running.OnTimer(CHalvor32Dlg::kCaptureTimer); };
        // Polls 10 ms apart: the folder's rounds go on meanwhile.
        auto pollFor = [&](int polls) {
            for (int i = 0; i < polls; ++i) {
                tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        auto received = [&](const std::string& slug) { return testsupport::HasStatusLine(running, "Received " + slug); };
        drop("FIRST");
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return received("FIRST");
        }));

        for (const char* slug : {"SPELLA", "SPELLB", "SPELLC"})
            drop(slug);
        {
            NoDescriptorToSpare limit;
            ASSERT_TRUE(limit.Lowered());
            pollFor(100);
            limit.Raise();
            EXPECT_FALSE(received("SPELLA") || received("SPELLB") || received("SPELLC"));
        }
        EXPECT_EQ(waiting(), (std::vector<std::string>{"SPELLA.txt", "SPELLB.txt", "SPELLC.txt"}));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return received("SPELLA") && received("SPELLB") && received("SPELLC") && waiting().empty();
        })) << testing::PrintToString(testsupport::StatusLines(running));
        const std::vector<std::string> lines = testsupport::StatusLines(running);
        const auto starting = [&](const std::string& start) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
        };
        EXPECT_EQ(starting("Service1 cannot read " + folder + "/SPELL"), 1) << testing::PrintToString(lines);
        EXPECT_EQ(starting("Service1 can read the files of its folder " + folder + "/ again"), 1);

        // A close at the limit: what it cannot take stays in the folder. Rounds are posted by the
        // ticks only: the one the last tick posted ends first, or it could take the file before
        // the limit is down.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        drop("LAST");
        NoDescriptorToSpare limit;
        ASSERT_TRUE(limit.Lowered());
        pollFor(20);
        running.CloseDown();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(waiting(), std::vector<std::string>{"LAST.txt"});
}

} // namespace
