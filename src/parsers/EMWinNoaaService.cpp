/*
 * Reads NOAA product files from a folder and keeps only those whose WMO heading is listed in the
 * filter file of the "halvfeed" settings folder. The constructor loads that file into m_FilterMap,
 * keyed by heading. Headline and letters come from the NWS product table, looked up by the word's
 * three-character code. If the code is not in the table, the filter line itself gives the headline
 * and both letters are 'z'. ReadStory leaves file reading to m_ProductFolder. ParseStory looks up
 * each story's heading and returns 0 for an unlisted one.
 */
#include "parsers/EMWinNoaaService.h"

#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "parsers/EMWinService.h"
#include "parsers/FilterRecords.h"
#include "parsers/NwsProducts.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "parsers/Slug.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace {

constexpr std::size_t kHeadingSearchLength = 30;
constexpr std::size_t kProductCodeOffset = 3;
constexpr std::size_t kProductCodeLength = 3;

std::string FolderSpec(const std::string& value) {
    std::string spec = EMWinFileSpec(value);
    // "*.*" is added after a separator unless the spec already ends in it, in any case, so a bare
    // folder still matches every file.
    if (spec.size() < 3 || !platform::EqualsNoCase(spec.substr(spec.size() - 3), "*.*")) {
        AddTrailingSeparator(spec);
        spec += "*.*";
    }
    return spec;
}

// The WMO heading at the story's start: the text before its second blank.
std::string_view HeadingOf(std::string_view text) {
    // Example: "AAAA11 BBBB 121200" gives "AAAA11 BBBB". Without a second blank in the first 30
    // characters, the heading is empty.
    const std::string_view head = text.substr(0, kHeadingSearchLength);
    const std::size_t first = head.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    return second == std::string_view::npos ? std::string_view() : head.substr(0, second);
}

} // namespace

CEMWinNoaaService::CEMWinNoaaService(IServiceContext& context, const std::string& value)
    : CNWWS_WMOService(context, kWireEMWinNoaa), m_ProductFolder(FolderSpec(value)) {
    m_strFilterFolder = FilterFolder("halvfeed");
    ReadFilterMap();
}

void CEMWinNoaaService::ReadFilterMap() {
    const FilterFile filter = ReadFilterFile(m_strFilterFolder);
    if (filter.cut)
        Context().StatusLog().AddStatusLine(FilterFileCutText(m_strFilterFolder));
    const std::unordered_map<std::string, tagHeadlineCatPri> products = BuildProductMap();
    for (const tagFilterRecord& record : filter.records) {
        // A line without a heading could only match stories that have none.
        if (record.text.empty())
            continue;
        tagFilterToHeadlineCatPri entry;
        // The code is the word's fourth to sixth characters, so "ABCDEFG" gives "DEF"; a shorter
        // word gives a shorter or empty code.
        entry.strProductCode = record.word.substr(std::min(kProductCodeOffset, record.word.size()), kProductCodeLength);
        const auto product = products.find(entry.strProductCode);
        if (product != products.end()) {
            entry.strHeadline = product->second.strHeadline;
            entry.strCategory = std::string(1, product->second.cCategory);
            entry.strPriority = std::string(1, product->second.cPriority);
        } else {
            entry.strHeadline = record.word + " " + record.text;
            entry.strCategory = "z";
            entry.strPriority = "z";
        }
        entry.strKey = record.text;
        // A later line with the same heading replaces the earlier one.
        m_FilterMap.insert_or_assign(record.text, std::move(entry));
    }
}

bool CEMWinNoaaService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    return m_ProductFolder.ReadStory(*this, true, Context().StatusLog(), ppRaw, pnRaw);
}

int CEMWinNoaaService::ParseStory() {
    // An empty heading never matches, because ReadFilterMap skips every record with empty text,
    // and that text is the only key it adds.
    const std::string key(HeadingOf(StoryText()));
    const auto found = m_FilterMap.find(key);
    if (found == m_FilterMap.end())
        return 0;
    const tagFilterToHeadlineCatPri& entry = found->second;
    // The headline is cut to kSlugChars before the heading is appended after a blank.
    const std::string headline = entry.strHeadline.substr(0, kSlugChars);
    SetSlug(m_Header.szSlug, headline + " " + key);
    m_Header.cCategory = entry.strCategory.empty() ? 'z' : entry.strCategory[0];
    m_Header.cPriority = entry.strPriority.empty() ? 'z' : entry.strPriority[0];
    return 1;
}
