/*
 * Fixtures around the main dialog. OpenNewStore writes and opens a new wire store. FeedService is
 * a wire service fed from the test's reads queue, handing out stories either whole or through
 * AddChar, and parsing them into slug, category and priority. The scoped folder classes point the
 * platform's drive and base folders at test folders and undo that when they are destroyed.
 */
#include "support/StationFixture.h"

#include "app/Halvor32App.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/SerialDevice.h"

#include <algorithm>
#include <iterator>

namespace testsupport {

// Each ASSERT returns only from this function on failure, so counters are never started on a store
// that did not open or check.
void OpenNewStore(CHalvor32Dlg& dlg, const std::string& dataPath, const std::string& indexPath, std::size_t frames) {
    wirebytes::WriteNewStore(dataPath, indexPath, frames);
    dlg.Startup().m_strWireFile = dataPath;
    ASSERT_TRUE(dlg.WireFile().Open(dataPath, false, static_cast<int>(wirebytes::kNewStoreSlots)));
    ASSERT_TRUE(dlg.WireFile().CheckIndex());
    dlg.WireCounters().Start(dlg.WireFile().GetNextStoryNumber(), dlg.WireFile().GetWritePos(),
                             dlg.WireFile().GetFrameCount());
}

FeedService::FeedService(Feed feed, Form form) : m_feed(feed), m_form(form) {
    SetEndMarkers("NNNN", nullptr, nullptr, true);
}

// *ppRaw points into m_block, so it stays valid only until the next call replaces the block.
// Through AddChar, a read that ends before a story is complete returns false, and the next call
// goes on with the next read.
bool FeedService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    *ppRaw = nullptr;
    *pnRaw = 0;
    if (m_feed == Feed::WholeStories) {
        if (reads.empty())
            return false;
        m_block = reads.front();
        reads.pop_front();
        *ppRaw = reinterpret_cast<const std::uint8_t*>(m_block.data());
        *pnRaw = static_cast<int>(m_block.size());
        StoreStoryText(m_block.data(), static_cast<int>(m_block.size()));
        return true;
    }
    if (m_pos >= m_block.size()) {
        if (reads.empty())
            return false;
        m_block = reads.front();
        reads.pop_front();
        m_pos = 0;
    }
    *ppRaw = reinterpret_cast<const std::uint8_t*>(m_block.data() + m_pos);
    while (m_pos < m_block.size()) {
        ++*pnRaw;
        if (AddChar(m_block[m_pos++]))
            return true;
    }
    return false;
}

int FeedService::ParseStory() {
    const std::string text(m_szStory.get(), static_cast<std::size_t>(m_nStoryLength));
    if (text.rfind("DROP", 0) == 0)
        return 0;
    // Clearing the slug first keeps a shorter slug from showing bytes of the previous story's
    // slug.
    std::fill(std::begin(m_Header.szSlug), std::end(m_Header.szSlug), '\0');
    if (m_form == Form::SlugCategoryPriority) {
        const std::size_t bar = text.find('|');
        text.substr(0, bar).copy(m_Header.szSlug, sizeof m_Header.szSlug);
        // For "S|c|p|text" the bar is at 1, the category at 2 and the priority at 4.
        m_Header.cCategory = text[bar + 1];
        m_Header.cPriority = text[bar + 3];
        return 1;
    }
    // With no CR, find gives npos and the min keeps the slug at 24 bytes.
    const std::string slug = text.substr(0, std::min<std::size_t>(text.find('\r'), 24));
    slug.copy(m_Header.szSlug, slug.size());
    m_Header.cPriority = 'u';
    m_Header.cCategory = 'z';
    return 1;
}

ScopedDriveFolder::ScopedDriveFolder(char drive, const std::string& folder) : m_drive(drive) {
    platform::SetDriveFolder(m_drive, folder);
}

ScopedDriveFolder::~ScopedDriveFolder() { platform::SetDriveFolder(m_drive, ""); }

ScopedBaseFolder::ScopedBaseFolder(const std::string& folder) : m_previousBase(platform::BaseFolder()) {
    platform::SetBaseFolder(folder);
    platform::MakeDirectory(folder + "HALVFEED");
    // A fresh application object per scope, so no state from start-up carries into the next test.
    g_theApp = CHalvor32App{};
}

ScopedBaseFolder::~ScopedBaseFolder() {
    g_theApp = CHalvor32App{};
    platform::SetBaseFolder(m_previousBase);
    platform::ClearDriveFolders();
    platform::SetComPortsFile("");
}

} // namespace testsupport
