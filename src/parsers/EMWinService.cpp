#include "parsers/EMWinService.h"

#include "parsers/ServiceStatus.h"
#include "parsers/Slug.h"

namespace {

constexpr const char* kDefaultFileSpec = "C:\\Weather\\EMWin\\data\\*.*";
// "103," comes before the spec.
constexpr std::size_t kSpecOffset = 4;
constexpr std::size_t kProductCodeLength = 3;

} // namespace

std::string EMWinFileSpec(const std::string& value) {
    return value.size() <= kSpecOffset ? std::string(kDefaultFileSpec) : value.substr(kSpecOffset);
}

CEMWinService::CEMWinService(const std::string& value)
    : m_ProductFolder(EMWinFileSpec(value)), m_ProductMap(BuildProductMap()) {
    SetWireType(103);
}

bool CEMWinService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) {
    return m_ProductFolder.ReadStory(*this, false, [this](const std::string& line) { AddServiceStatusLine(*this, line); },
                                     ppRaw, pnRaw);
}

int CEMWinService::ParseStory() {
    const std::string& name = m_ProductFolder.m_strFileName;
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
