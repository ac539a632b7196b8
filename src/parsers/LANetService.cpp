/*
 * Finds the slug of an LA-Net story. Stories under 80 characters are refused. Otherwise the ZCZC
 * parse of the base class runs, priority and category are forced to 'z', and a story containing
 * "ZCZC" keeps the base slug. A story without it is read from its first STX. A UPI screen takes
 * its slug at a fixed offset. A screen whose second row is a rule takes the text from its third
 * word on. Any other screen takes row 2, or row 3 when row 2 is blank. CopyScreen fills m_Screen
 * for these checks.
 */
#include "parsers/LANetService.h"

#include "capture/WireTypes.h"
#include "parsers/Slug.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kStx = '\x02';
constexpr int kMinStoryLength = 80;
// A UPI screen's slug stands 24 characters after its STX.
constexpr std::size_t kUpiSlugOffset = 24;
constexpr std::string_view kRuleDashes = "----------";
constexpr std::string_view kRuleUnderscores = "__________";

bool IsSlugEnd(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The text up to its first CR or LF.
std::string_view ToLineEnd(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

} // namespace

CLANetService::CLANetService(IServiceContext& context) : CZCZCNNNNService(context, kWireLANet) {}

int CLANetService::ParseStory() {
    m_nBodyStart = 0;
    const std::string_view text = StoryText();
    // Returning 0 here skips the base parse entirely.
    if (text.size() < static_cast<std::size_t>(kMinStoryLength))
        return 0;

    CZCZCNNNNService::ParseStory();
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    if (text.find("ZCZC") != std::string_view::npos)
        return 1;

    const std::size_t stx = text.find(kStx);
    if (stx == std::string_view::npos) {
        // With no STX the base slug stands and the story is kept from its first character.
        m_nStoryStart = 0;
        return 1;
    }
    m_nStoryStart = static_cast<int>(stx);

    const std::string_view fromStx = text.substr(stx);
    std::string mark(fromStx.substr(1, 3));
    // Lowered so that "UPI", "Upi" and "upi" all match.
    std::transform(mark.begin(), mark.end(), mark.begin(), platform::AsciiLower);
    if (mark == "upi") {
        // min keeps a short screen in range. The slug drops leading blanks and line ends, then
        // stops at the next one.
        std::string_view slug = fromStx.substr(std::min(kUpiSlugOffset, fromStx.size()), kSlugChars);
        const auto first = std::find_if_not(slug.begin(), slug.end(), IsSlugEnd);
        slug = slug.substr(0, static_cast<std::size_t>(std::find_if(first, slug.end(), IsSlugEnd) - slug.begin()));
        SetSlug(m_Header.szSlug, slug);
        return 1;
    }

    CopyScreen(fromStx);
    const std::string_view row1(m_Screen[1]);
    if (row1.starts_with(kRuleDashes) || row1.starts_with(kRuleUnderscores)) {
        // A headline above a rule: the slug starts at the third word.
        constexpr const char* kDelimiters = " \t\r\n";
        // The token reader runs to the text's terminator.
        m_szStory[text.size()] = '\0';
        const char* token = NextToken(m_szStory.get() + stx, kDelimiters);
        // The first token plus two more calls lands on the third word.
        for (int i = 1; i < 3 && token != nullptr; ++i)
            token = NextToken(nullptr, kDelimiters);
        if (token != nullptr)
            SetSlug(m_Header.szSlug, ToLineEnd(text.substr(static_cast<std::size_t>(token - m_szStory.get()), kSlugChars)));
        return 1;
    }

    const std::string_view row2(m_Screen[2]);
    // For example, a row 1 with text over an empty row 2 puts the slug on row 3; an empty row 1,
    // or two filled rows, picks row 2.
    const int slugRow = !row1.empty() && row2.empty() ? 3 : 2;
    SetSlug(m_Header.szSlug, ToLineEnd(std::string_view(m_Screen[slugRow]).substr(0, kSlugChars)));
    return 1;
}

void CLANetService::CopyScreen(std::string_view fromStx) {
    // Cleared first so that rows and characters the copy never reaches read as empty strings.
    std::memset(m_Screen, 0, sizeof m_Screen);
    int row = 0;
    int column = 0;
    for (const char c : fromStx) {
        if (c == '\n') {
            // Copying stops after the fourth line end, so only rows 0 to 3 are filled.
            if (++row == kScreenRows)
                break;
            column = 0;
        } else if (c != '\r' && column < kScreenColumns - 1) {
            m_Screen[row][column++] = c;
        }
    }
}
