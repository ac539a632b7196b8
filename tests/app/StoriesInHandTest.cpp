// A watched folder's file against the pipeline: it goes only once every story of its block is
// kept, and the close stores what the block in hand still holds.
#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wirebytes;

// A folder service whose stories end in "NNNN" and whose first line is the slug.
class SlugService : public CComWireService {
public:
    explicit SlugService(IServiceContext& context) : CComWireService(context) {
        SetEndMarkers("NNNN", nullptr, nullptr, true);
    }
    int ParseStory() override {
        const std::string text(m_szStory.get(), static_cast<std::size_t>(m_nStoryLength));
        const std::string slug = text.substr(0, std::min<std::size_t>(text.find_first_of("\r\n"), 24));
        std::fill(std::begin(m_Header.szSlug), std::end(m_Header.szSlug), '\0');
        std::memcpy(m_Header.szSlug, slug.data(), slug.size());
        return 1;
    }
};

class StoriesInHandTest : public testsupport::StationTest {
protected:
    StoriesInHandTest() {
        dlg.Startup().m_nScanTwiceMinPasses = 0;
        dlg.Startup().m_strBaseDir = dir.Path();
        platform::MakeDirectory(dir / "in");
        auto made = std::make_unique<SlugService>(dlg);
        made->m_nServiceNumber = 3;
        made->ConfigureInput("4," + (dir / "in"), 100);
        service = made.get();
        dlg.SetService(2, std::move(made));
    }

    // The slugs of the header frames from frame 1 on, in store order.
    std::vector<std::string> StoredSlugs() const {
        return wirebytes::StoredSlugs(testsupport::ReadFileBytes(DataPath()));
    }

    // One tick, and the folder's worker done with what the tick handed it: a file comes with the
    // tick after the one whose round chose it.
    void Tick() {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        ASSERT_TRUE(service->Input()->WaitIdle(60000));
    }

    SlugService* service = nullptr;
};

TEST_F(StoriesInHandTest, CloseStoresTheRestOfTheBlockInHandAndThenLetsTheFileGo) {
    OpenStore();
    testsupport::WriteFileBytes(dir / "in/a.txt", "one\r\nNNNNtwo\r\nNNNNthree\r\nNNNN");
    Tick();
    Tick();
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"one"});
    EXPECT_TRUE(platform::PathExists(dir / "in/a.txt"));

    testsupport::WriteFileBytes(dir / "in/b.txt", "four\r\nNNNN");
    dlg.CloseDown();
    EXPECT_EQ(StoredSlugs(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(platform::PathExists(dir / "in/a.txt"));
    // Nothing new is read on the way out.
    EXPECT_TRUE(platform::PathExists(dir / "in/b.txt"));
    const std::vector<std::string> status = Status();
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(status.end() - 3, status.end()),
              (std::vector<std::string>{"Received two", "Received three", "Exiting Halvor32"}));
}

TEST_F(StoriesInHandTest, AFileStaysWhenAStoryOfItCanBeNeitherStoredNorHeld) {
    OpenStore();
    // The on-hold folder cannot be made: a file stands where its first level would go.
    testsupport::WriteFileBytes(dir / "Kestravon", "");
    testsupport::WriteFileBytes(dir / "in/a.txt", "one\r\nNNNNtwo\r\nNNNN");
    Tick();
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
        });
        Tick();
    }
    Tick();
    Tick();
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"two"});
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "in/a.txt"), "one\r\nNNNNtwo\r\nNNNN");
    const std::vector<std::string> status = Status();
    EXPECT_NE(std::find(status.begin(), status.end(),
                        "Story one not written to the wire file. Unable to write it to C:\\Kestravon\\Wire\\HalvFeed\\OnHold"),
              status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), dir / "in/a.txt left in the folder: a story of it was not stored"),
              status.end());
}

TEST_F(StoriesInHandTest, AStoryHeldOnHoldCountsAsKept) {
    OpenStore();
    testsupport::WriteFileBytes(dir / "in/a.txt", "one\r\nNNNN");
    Tick();
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
        });
        Tick();
    }
    // Named when the store's retries gave up: a reopen at once, then 59 more ten seconds apart.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Kestravon/Wire/HalvFeed/OnHold/3/2026_03_03-14_14_59.txt"), "one\r\nNNNN");
    EXPECT_FALSE(platform::PathExists(dir / "in/a.txt"));
}

} // namespace

namespace {

// A station whose only input is a folder starts without its wire file: no story ever arrives to
// try the store, so the station tries it on its own, and the files go once it is back.
TEST_F(StoriesInHandTest, AFolderStationWhoseWireFileComesBackStoresItsFilesWithoutARestart) {
    dlg.Startup().m_nFolderDelayTicks = 1;
    dlg.Startup().m_strWireFile = DataPath();
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(kNewStoreSlots)));
    testsupport::WriteFileBytes(dir / "in/a.txt", "one\r\nNNNN");
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_TRUE(platform::PathExists(dir / "in/a.txt"));

    wirebytes::WriteNewStore(DataPath(), IndexPath());
    clock.Advance(10000);
    Tick();
    EXPECT_TRUE(dlg.WireFile().IsOpen());
    Tick();
    Tick();
    EXPECT_EQ(StoredSlugs(), std::vector<std::string>{"one"});
    EXPECT_FALSE(platform::PathExists(dir / "in/a.txt"));
    const std::vector<std::string> status = Status();
    EXPECT_EQ(std::count(status.begin(), status.end(), "Files left in " + dir / "in/: the wire file is not open"), 1);
    EXPECT_EQ(std::count(status.begin(), status.end(), "The wire file " + DataPath() + " is open again: stories are stored again"), 1);
}

} // namespace
