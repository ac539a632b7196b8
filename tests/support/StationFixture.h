#pragma once
// The main dialog under test: a new wire store opened on it, a service the test feeds, and the
// drive and base folders pointed at a temporary folder for the length of a test.
#include "app/Halvor32Dlg.h"
#include "capture/WireService.h"
#include "platform/Clock.h"
#include "support/RecordingView.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace testsupport {

// Writes a new store of wirebytes::kNewStoreSlots index slots (see wirebytes::WriteNewStore) and
// opens it on the dialog as start-up does: index checked, counters started. The next story is 1,
// written from frame 1.
void OpenNewStore(CHalvor32Dlg& dlg, const std::string& dataPath, const std::string& indexPath,
                  std::size_t frames = wirebytes::kNewStoreFrames);

// A service fed by the test from `reads`. Through AddChar, each ReadStory takes the next read (or
// the rest of the current one) byte by byte until "NNNN" ends a story; whole, each read is one
// story. A story starting with "DROP" fails parsing. Otherwise its first line (at most 24 bytes)
// is the slug, category 'z' and priority 'u'; or the story reads "slug|category|priority|text".
class FeedService : public CWireService {
public:
    enum class Feed { ThroughAddChar, WholeStories };
    enum class Form { SlugLine, SlugCategoryPriority };

    explicit FeedService(Feed feed = Feed::ThroughAddChar, Form form = Form::SlugLine);

    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override;
    int ParseStory() override;

    std::deque<std::string> reads;

private:
    Feed m_feed;
    Form m_form;
    std::string m_block;
    std::size_t m_pos = 0;
};

// Points a drive letter at a folder while it lives.
class ScopedDriveFolder {
public:
    ScopedDriveFolder(char drive, const std::string& folder);
    ~ScopedDriveFolder();
    ScopedDriveFolder(const ScopedDriveFolder&) = delete;
    ScopedDriveFolder& operator=(const ScopedDriveFolder&) = delete;

private:
    char m_drive;
};

// A base folder (ending in '/') with its "HALVFEED" folder and a fresh application object for
// start-up; at the end the previous base folder comes back and what start-up set up globally is
// cleared.
class ScopedBaseFolder {
public:
    explicit ScopedBaseFolder(const std::string& folder);
    ~ScopedBaseFolder();
    ScopedBaseFolder(const ScopedBaseFolder&) = delete;
    ScopedBaseFolder& operator=(const ScopedBaseFolder&) = delete;

private:
    std::string m_previousBase;
};

// A main dialog whose drive C: is a temporary folder, on a manual clock at 14:05:09 on 3 March
// 2026 (5000 ms monotonic), with a new wire store in that folder when the test opens one.
class StationTest : public ::testing::Test {
protected:
    std::string DataPath() const { return dir / "WIRE.DAT"; }
    std::string IndexPath() const { return dir / "WIRE.IDX"; }
    void OpenStore(std::size_t frames = wirebytes::kNewStoreFrames) { OpenNewStore(dlg, DataPath(), IndexPath(), frames); }
    std::vector<std::string> Status() const { return StatusLines(dlg); }
    std::string Box(int controlId) const { return view.Box(controlId); }

    TempDir dir;
    ScopedDriveFolder driveC{'C', dir.Path()};
    platform::ManualClock clock{platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000};
    platform::ScopedClock useClock{clock};
    RecordingView view;
    CHalvor32Dlg dlg{view};
};

} // namespace testsupport
