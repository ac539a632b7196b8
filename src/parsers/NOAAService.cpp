/*
 * Runs the ZCZC parse, cuts the slug to the nine-character identifier, and adds the NWS category
 * and product name from characters four to six.
 */
#include "parsers/NOAAService.h"

#include "capture/WireTypes.h"
#include "parsers/NwsProducts.h"
#include "parsers/Slug.h"

#include <algorithm>

namespace {

// The identifier of a "ZCZC" line is nine characters; its product code is the fourth to sixth.
constexpr std::size_t kIdentifierLength = 9;
constexpr std::size_t kProductCodeOffset = 3;
constexpr std::size_t kProductCodeLength = 3;

} // namespace

// Delegates to the protected constructor, which lets derived services pass their own wire type.
CNOAAService::CNOAAService(IServiceContext& context) : CNOAAService(context, kWireNOAA) {}

CNOAAService::CNOAAService(IServiceContext& context, std::uint16_t wireType) : CZCZCNNNNService(context, wireType) {}

int CNOAAService::ParseStory() {
    CZCZCNNNNService::ParseStory();
    // A slug of "ABCTORDEFXYZ" becomes "ABCTORDEF".
    SetSlug(m_Header.szSlug, SlugText(m_Header.szSlug).substr(0, kIdentifierLength));
    const std::string_view slug = SlugText(m_Header.szSlug);
    // "TOR" is looked up here. min keeps slugs shorter than four characters in range, and a code
    // shorter than three finds no product.
    AddProductDescription(slug.substr(std::min(kProductCodeOffset, slug.size()), kProductCodeLength));
    return 1;
}

void CNOAAService::AddProductDescription(std::string_view code) { DescribeProduct(code, m_Header); }
