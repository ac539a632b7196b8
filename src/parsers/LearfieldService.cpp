#include "parsers/LearfieldService.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "parsers/ProductIdCategory.h"
#include "capture/ServiceContext.h"
#include "parsers/StoryText.h"
#include "platform/NativePath.h"

namespace {

// "$learfld.id" holds one 25-byte record per product id: the headline, then zeros.
constexpr std::int64_t kRecordSize = 25;
constexpr int kStoryStart = 30;

} // namespace

CLearfieldService::CLearfieldService(IServiceContext& context) : CComWireService(context, 5) {
    if (!m_IdFile.Open(platform::ToNativePath(platform::BaseFolder() + kIdFileName), platform::File::ReadOnly))
        Context().ShowMessageBox(std::string("Unable to open ") + kIdFileName);
}

int CLearfieldService::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t product = text.find("PRODUCT");
    SetProductInfo(product == std::string_view::npos ? 0 : ScanProductId(text.substr(product)));
    m_nStoryStart = kStoryStart;
    return 1;
}

void CLearfieldService::SetProductInfo(unsigned id) {
    m_Header.cPriority = 'A';
    m_Header.cCategory = CategoryFromProductId(id);
    char record[kRecordSize] = {};
    const std::int64_t got = m_IdFile.IsOpen() ? m_IdFile.ReadAt(record, sizeof record, kRecordSize * id) : -1;
    if (got > 0) {
        const std::string_view headline(record, static_cast<std::size_t>(got));
        SetSlug(m_Header, headline.substr(0, headline.find('\0')));
        return;
    }
    // No file, or no record this far into it.
    char unknown[40];
    std::snprintf(unknown, sizeof unknown, "%4u UNKNOWN HEADLINE", id);
    SetSlug(m_Header, unknown);
}
