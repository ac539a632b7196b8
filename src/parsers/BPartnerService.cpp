/*
 * Parses the header of a business-partner wire story. Leading form feeds, line breaks and blanks
 * are skipped. Category and priority come from the number after "PRODUCT ID:" when the story has
 * one. Otherwise, if it has "ZCZC", both letters are set to '1' and the three-letter code after it
 * is added as a product description. The slug is taken from the first line. The "Unknown" and 'z'
 * defaults are set first, so a story of only blanks keeps them and returns 0; any other story
 * returns 1, with story and body starting at its first non-blank byte.
 */
#include "parsers/BPartnerService.h"

#include "capture/WireTypes.h"
#include "foundation/Globals.h"
#include "parsers/NwsProducts.h"
#include "parsers/Slug.h"

#include <algorithm>
#include <climits>

namespace {

constexpr std::string_view kProductIdMark = "PRODUCT ID:";
// The product code of the identifier that follows "ZCZC" and one separator.
constexpr std::size_t kZczcCodeOffset = 8;
constexpr std::size_t kProductCodeLength = 3;

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An unsigned number as "%u" reads it after its blanks; 0 without digits, too large saturates.
unsigned LeadingUnsigned(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    // Only one '+' is skipped; a '-' stops the scan at once and gives 0.
    if (at < text.size() && text[at] == '+')
        ++at;
    unsigned long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[at] - '0'), UINT_MAX);
    return static_cast<unsigned>(value);
}

} // namespace

CBPartnerService::CBPartnerService(IServiceContext& context) : CNOAAService(context, kWireBPartner) {}

int CBPartnerService::ParseStory() {
    SetSlug(m_Header.szSlug, "Unknown");
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    m_nStoryStart = 0;
    m_nBodyStart = 0;

    const std::string_view text = StoryText();
    const std::size_t token = text.find_first_not_of("\f\r\n ");
    if (token == std::string_view::npos)
        return 0;
    const std::string_view fromToken = text.substr(token);

    if (const std::size_t mark = fromToken.find(kProductIdMark); mark != std::string_view::npos) {
        // The number is read right after the mark, with blanks allowed, so "PRODUCT ID: 123" gives
        // 123; a mark with no digits after it gives 0.
        SetCategoryFromProductId(LeadingUnsigned(fromToken.substr(mark + kProductIdMark.size())));
    } else if (const std::size_t zczc = fromToken.find("ZCZC"); zczc != std::string_view::npos) {
        m_Header.cPriority = '1';
        m_Header.cCategory = '1';
        const std::string_view rest = fromToken.substr(zczc);
        // The min keeps substr from throwing when "ZCZC" lies within eight bytes of the end; the
        // code is then shorter than three characters, or empty.
        AddProductDescription(rest.substr(std::min(kZczcCodeOffset, rest.size()), kProductCodeLength));
    }

    // The text is cut to kSlugChars before trimming, then at its first line break, so only the
    // first line's text becomes the slug.
    const std::string slug = Trimmed(std::string(fromToken.substr(0, kSlugChars)));
    SetSlug(m_Header.szSlug, slug.substr(0, slug.find_first_of("\r\n")));
    // The offset is measured from the start of StoryText, not from the token.
    m_nStoryStart = static_cast<int>(token);
    m_nBodyStart = static_cast<int>(token);
    return 1;
}

void CBPartnerService::SetCategoryFromProductId(unsigned productId) {
    m_Header.cPriority = 'A';
    m_Header.cCategory = CategoryForProductId(productId);
}
