/*
 * Turns EMWIN product files into stories. EMWinFileSpec takes the folder spec from the service
 * value, and m_ProductFolder reads the files. ParseStory looks up the first three characters of
 * the current file name in the product map, which is built once at construction. A name the map
 * does not hold becomes the slug, with 'z' for both letters.
 */
#include "parsers/EMWinService.h"

#include "capture/ServiceContext.h"
#include "capture/WireTypes.h"
#include "parsers/Slug.h"

namespace {

constexpr const char* kDefaultFileSpec = "C:\\Weather\\EMWin\\data\\*.*";
// "103," comes before the file pattern.
constexpr std::size_t kSpecOffset = 4;
constexpr std::size_t kProductCodeLength = 3;

} // namespace

std::string EMWinFileSpec(const std::string& value) {
    // "103,D:\\in\\*.*" gives "D:\\in\\*.*"; "103," or anything shorter gives the default spec.
    return value.size() <= kSpecOffset ? std::string(kDefaultFileSpec) : value.substr(kSpecOffset);
}

CEMWinService::CEMWinService(IServiceContext& context, const std::string& value)
    : CComWireService(context, kWireEMWin), m_ProductFolder(EMWinFileSpec(value)), m_ProductMap(BuildProductMap()) {}

bool CEMWinService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    return m_ProductFolder.ReadStory(*this, false, Context().StatusLog(), ppRaw, pnRaw);
}

int CEMWinService::ParseStory() {
    const std::string& name = m_ProductFolder.m_strFileName;
    // A name shorter than three characters is looked up whole.
    const auto found = m_ProductMap.find(name.substr(0, kProductCodeLength));
    if (found != m_ProductMap.end()) {
        SetSlug(m_Header.szSlug, found->second.strHeadline);
        m_Header.cCategory = found->second.cCategory;
        m_Header.cPriority = found->second.cPriority;
    } else {
        SetSlug(m_Header.szSlug, name);
        m_Header.cPriority = 'z';
        m_Header.cCategory = 'z';
    }
    return 1;
}
