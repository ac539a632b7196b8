// A wire file that cannot be opened for a while (a permission, the open-file limit, a share's
// passing error) while it stays as it was: it is tried every ten seconds all the same, each try
// says its two lines, and its return is said once, whether the station's own retries or the
// reopen dialog of a story that came meanwhile opened it.
#include "app/Halvor32Dlg.h"
#include "platform/FileFault.h"
#include "platform/NativePath.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

class WireFileRetryTest : public testsupport::StationTest {
protected:
    void SetUp() override {
        dlg.Startup().m_strWireFile = DataPath();
        wirebytes::WriteNewStore(DataPath(), IndexPath());
    }

    // The data file refuses the next `refusals` opens, as a file without read and write rights
    // does for a station that is not root.
    void RefuseOpens(int refusals) {
        m_nRefusals = refusals;
        m_Fault = std::make_unique<platform::ScopedFileFault>([this](platform::FileOp op, const std::string& path) {
            if (op != platform::FileOp::Open || path != DataPath() || m_nRefusals == 0)
                return 0;
            --m_nRefusals;
            return EACCES;
        });
    }
    long Count(const std::string& line) const {
        const std::vector<std::string> status = Status();
        return std::count(status.begin(), status.end(), line);
    }
    std::string Trying() const { return "ERROR! Error writing the wire file. File is not open. Trying to open the wire file."; }
    std::string CannotInit() const { return "Cannot initialize the wire file " + DataPath(); }
    std::string Back() const { return "The wire file " + DataPath() + " is open again: stories are stored again"; }

    int m_nRefusals = 0;
    std::unique_ptr<platform::ScopedFileFault> m_Fault;
};

TEST_F(WireFileRetryTest, AFileThatFailedIsTriedEveryTenSecondsThoughItNeverChanged) {
    RefuseOpens(4);
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(wirebytes::kNewStoreSlots)));
    // Three tries that fail, ten seconds apart, on ticks between them that try nothing.
    for (int tryNumber = 1; tryNumber <= 3; ++tryNumber) {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        EXPECT_FALSE(dlg.WireFile().IsOpen());
        EXPECT_EQ(Count(Trying()), tryNumber);
        EXPECT_EQ(Count(CannotInit()), tryNumber);
        clock.Advance(9999);
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        EXPECT_EQ(Count(Trying()), tryNumber);
        clock.Advance(1);
    }
    // The file is the same as ever; the fourth try is the one that works.
    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    EXPECT_TRUE(dlg.WireFile().IsOpen());
    EXPECT_EQ(Count(Trying()), 4);
    EXPECT_EQ(Count(CannotInit()), 3);
    EXPECT_EQ(Count(Back()), 1);
}

TEST_F(WireFileRetryTest, AFileRefusedForWhatItHoldsIsTriedEveryTimeButItsReasonIsSaidOncePerVersion) {
    const std::string store = testsupport::ReadFileBytes(DataPath());
    testsupport::WriteFileBytes(DataPath(), std::string(511, 'x'));
    const std::string why = "Cannot open " + DataPath() + ": the wire file holds 511 bytes, too few for a story and its break";
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(wirebytes::kNewStoreSlots)));
    EXPECT_EQ(Count(why), 1);
    for (int tryNumber = 1; tryNumber <= 3; ++tryNumber) {
        dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
        clock.Advance(10000);
    }
    EXPECT_EQ(Count(Trying()), 3);
    EXPECT_EQ(Count(CannotInit()), 3);
    EXPECT_EQ(Count(why), 2) << "said again by the first try only: start-up's open saw no version to compare";
    testsupport::WriteFileBytes(DataPath(), store);
    dlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
    EXPECT_TRUE(dlg.WireFile().IsOpen());
    EXPECT_EQ(Count(Back()), 1);
}

TEST_F(WireFileRetryTest, TheReturnIsSaidWhenAStoryOpenedTheFileThroughTheReopenDialog) {
    testsupport::FeedService feed;
    feed.reads.push_back("first\r\nNNNN");
    RefuseOpens(3);
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(wirebytes::kNewStoreSlots)));
    // The story's reopen dialog keeps trying every ten seconds (on the manual clock) until it opens.
    dlg.ProcessService(&feed, false);
    ASSERT_TRUE(dlg.WireFile().IsOpen());
    EXPECT_EQ(Count(Back()), 1);
    EXPECT_EQ(Count("Received first"), 1);
}

} // namespace
