#include "capture/ComWireService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/FolderInput.h"
#include "capture/LocalFolderAccess.h"
#include "platform/FileSystem.h"
#include "support/FolderPolls.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using testsupport::HasStatusLine;
using testsupport::WriteFileBytes;

// A folder on a hung mount: its listing does not end until the test lets it.
class HungListing : public CLocalFolderAccess {
public:
    HungListing(std::string folder, std::shared_future<void> release, std::atomic<int>& hung)
        : CLocalFolderAccess(std::move(folder)), m_release(std::move(release)), m_hung(hung) {}

    const std::vector<FolderEntry>* List(const FolderKnown& known) override {
        ++m_hung;
        m_release.wait();
        return CLocalFolderAccess::List(known);
    }

private:
    std::shared_future<void> m_release;
    std::atomic<int>& m_hung;
};

// Folders whose rounds hang hold only their own rounds: the healthy folders beside them keep
// taking their files, and a close leaves each hung round behind with a line.
TEST(HungFolderTest, FoldersBesideHungOnesStillTakeTheirFiles) {
    constexpr int kHealthy = 99;
    constexpr int kHung = 4;
    testsupport::TempDir dir;
    testsupport::ServiceContext station;
    // Opened at the end, or when a failed assertion leaves the test.
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        bool open = false;
        void Open() {
            if (!std::exchange(open, true))
                release.set_value();
        }
        ~Gate() { Open(); }
    } gate;

    std::atomic<int> hung{0};
    std::vector<std::unique_ptr<CComWireService>> hungServices;
    std::vector<std::unique_ptr<CFolderInput>> hungInputs;
    for (int n = 0; n < kHung; ++n) {
        const std::string folder = dir / ("hung" + std::to_string(n));
        ASSERT_TRUE(platform::MakeDirectory(folder));
        hungServices.push_back(std::make_unique<CComWireService>(station));
        hungServices.back()->m_nServiceNumber = 100 + n;
        hungInputs.push_back(
            std::make_unique<CFolderInput>(*hungServices.back(), std::make_unique<HungListing>(folder + "/", gate.released, hung)));
        hungInputs.back()->ReadBlock(std::time(nullptr));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return hung.load() == kHung; }));

    std::vector<std::unique_ptr<CComWireService>> services;
    for (int n = 0; n < kHealthy; ++n) {
        const std::string folder = dir / ("in" + std::to_string(n));
        ASSERT_TRUE(platform::MakeDirectory(folder));
        WriteFileBytes(folder + "/story.txt", "story " + std::to_string(n));
        services.push_back(std::make_unique<CComWireService>(station));
        services.back()->ConfigureInput("4," + folder, 100);
        services.back()->SetEndMarkers(nullptr, nullptr, nullptr, true);
    }
    // A plain folder takes a file at its 21st scan.
    std::map<int, std::string> stories;
    for (int poll = 0; poll < 60 && stories.size() < kHealthy; ++poll)
        for (int n = 0; n < kHealthy; ++n)
            if (std::optional<std::string> story = testsupport::Poll(*services[static_cast<std::size_t>(n)]))
                stories[n] = *story;
    ASSERT_EQ(stories.size(), static_cast<std::size_t>(kHealthy));
    for (const auto& [n, story] : stories)
        EXPECT_EQ(story, "story " + std::to_string(n));

    for (int n = 0; n < kHung; ++n) {
        CFolderInput& input = *hungInputs[static_cast<std::size_t>(n)];
        EXPECT_FALSE(input.WaitIdle(0));
        input.Stop();
        EXPECT_TRUE(HasStatusLine(station.log, "Service" + std::to_string(100 + n) + " left its folder " +
                                                   (dir / ("hung" + std::to_string(n))) +
                                                   "/ behind: a round of it did not end in time"));
    }
    // What a round left behind holds is its own: it ends once the mount answers.
    gate.Open();
    for (const auto& input : hungInputs)
        EXPECT_TRUE(input->WaitIdle(20000));
}

} // namespace
