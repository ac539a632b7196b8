#include "parsers/LearfieldService.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "parsers/NwsProducts.h"
#include "parsers/StoryText.h"
#include "platform/NativePath.h"

namespace {

// "$learfld.id" holds one 25-byte record per product id: the headline, then zeros.
constexpr std::int64_t kRecordSize = 25;
constexpr int kStoryStart = 30;

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t SkipScanSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsScanSpace(text[pos]))
        ++pos;
    return pos;
}

// The number of a "PRODUCT ID:n" text that starts at "PRODUCT" (blanks may stand before "ID:" and
// before the number); 0 when the text does not read so.
unsigned ScanProductId(std::string_view text) {
    if (!text.starts_with("PRODUCT"))
        return 0;
    std::size_t pos = SkipScanSpace(text, 7);
    if (text.substr(pos, 3) != "ID:")
        return 0;
    pos = SkipScanSpace(text, pos + 3);
    std::uint64_t id = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        id = std::min<std::uint64_t>(id * 10 + static_cast<unsigned>(text[pos] - '0'), UINT32_MAX);
    return static_cast<unsigned>(id);
}

} // namespace

CLearfieldService::CLearfieldService(IServiceContext& context) : CComWireService(context, kWireLearfield) {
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
    m_Header.cCategory = CategoryForProductId(id);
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
