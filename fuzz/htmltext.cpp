// Web pages and feed items to story text, every step in order, on any page: each element step and
// the whole conversion give the bytes and downloads of the slow, literal reference the tests hold
// (HtmlReference.h). Audio links are only noted, never fetched. The reference searches the whole
// text again after every edit, so a page past kReferenceBytes is compared (its whole conversion)
// only while it has few places to edit (elements and quotation marks); an input that starts with 0xFF stands for a long
// page: four times as many runs of plain lines as its next byte says, then the rest.
#include "FuzzSupport.h"
#include "webfeeds/HtmlReference.h"

#include "webfeeds/HtmlEntities.h"
#include "webfeeds/HtmlToStoryText.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReferenceBytes = 8192;
constexpr std::size_t kLongPageEdits = 32;

// Where the reference edits a page: each '<' may start an element, each E2 80 is a quotation mark.
std::size_t EditPlaces(std::string_view page) {
    std::size_t places = static_cast<std::size_t>(std::count(page.begin(), page.end(), '<'));
    for (std::size_t at = page.find("\xE2\x80"); at != std::string_view::npos; at = page.find("\xE2\x80", at + 1))
        ++places;
    return places;
}

std::string Page(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size < 2 || data[0] != 0xFF)
        return std::string(bytes);
    static constexpr std::string_view kLines = "The council met at noon.  Rain is due\nby evening; roads stay open \n\n\n";
    std::string page;
    for (std::size_t i = 0; i < data[1] * 4u; ++i)
        page += kLines;
    return page + std::string(bytes.substr(2));
}

struct Recorded {
    std::vector<std::string> downloads;
    AudioLinks links{"W:\\Wire\\Audio\\", [this](const std::string& address) { downloads.push_back(address); }};
};

using Conversion = std::function<void(std::string&, const AudioLinks&)>;

Conversion Plain(void (*step)(std::string&)) {
    return [step](std::string& text, const AudioLinks&) { step(text); };
}

struct Comparison {
    Conversion fast;
    Conversion slow;
};

const std::vector<Comparison>& Comparisons() {
    static const std::vector<Comparison> comparisons = {
        {Plain(SpanStep), Plain(reference::Span)},
        {Plain(ListItemStep), Plain(reference::ListItem)},
        {Plain(ParagraphStep), Plain(reference::Paragraph)},
        {Plain(ShortParagraphStep), Plain(reference::ShortParagraph)},
        {Plain(IframeStep), Plain(reference::Iframe)},
        {AnchorStep, reference::Anchor},
        {Plain(DivStep), Plain(reference::Div)},
        {Plain(ImageStep), Plain(reference::Image)},
        {Plain(QuotationMarkStep), Plain(reference::QuotationMarks)},
        {Plain(SqueezeStep), Plain(reference::Squeeze)},
        {HtmlToStoryText, reference::HtmlToStoryText},
    };
    return comparisons;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page = Page(data, size);
    // A long page: the whole conversion alone, while the reference can afford it.
    const bool longPage = page.size() > kReferenceBytes;
    if (longPage && EditPlaces(page) > kLongPageEdits) {
        Recorded audio;
        std::string text = page;
        HtmlToStoryText(text, audio.links);
    } else {
        const std::vector<Comparison>& comparisons = Comparisons();
        for (auto comparison = longPage ? comparisons.end() - 1 : comparisons.begin(); comparison != comparisons.end();
             ++comparison) {
            Recorded fastAudio, slowAudio;
            std::string fast = page, slow = page;
            comparison->fast(fast, fastAudio.links);
            comparison->slow(slow, slowAudio.links);
            FUZZ_CHECK(fast == slow);
            FUZZ_CHECK(fastAudio.downloads == slowAudio.downloads);
        }
    }
    std::string entities = page;
    DecodeHtmlEntities(entities);
    FUZZ_CHECK(entities.size() <= page.size());
    return 0;
}
