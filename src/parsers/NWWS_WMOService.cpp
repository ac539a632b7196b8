/*
 * Treats each read as one product. Its first six characters become the slug, and the first three
 * of those are looked up in the NWS table for category and name. Both the story and the body start
 * at 0.
 */
#include "parsers/NWWS_WMOService.h"

#include "capture/WireTypes.h"
#include "parsers/NwsProducts.h"
#include "parsers/Slug.h"

namespace {

constexpr std::size_t kProductIdLength = 6;
constexpr std::size_t kProductCodeLength = 3;

} // namespace

CNWWS_WMOService::CNWWS_WMOService(IServiceContext& context) : CNWWS_WMOService(context, kWireNWWS_WMO) {}

CNWWS_WMOService::CNWWS_WMOService(IServiceContext& context, std::uint16_t wireType)
    : CZCZCNNNNService(context, wireType) {}

int CNWWS_WMOService::ParseStory() {
    ParseProductId();
    return 1;
}

void CNWWS_WMOService::ParseProductId() {
    m_nStoryStart = 0;
    m_nBodyStart = 0;
    // substr caps the length, so a shorter story gives a shorter slug and code.
    const std::string_view id = StoryText().substr(0, kProductIdLength);
    SetSlug(m_Header.szSlug, id);
    DescribeProduct(id.substr(0, kProductCodeLength), m_Header);
}
