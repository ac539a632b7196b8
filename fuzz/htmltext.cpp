// Web pages and feed items to story text, every step in order, on any page: each element step and
// the whole conversion give the bytes and downloads of the slow, literal reference the tests hold
// (HtmlReference.h). Audio links are only noted, never fetched. The reference searches the whole
// text again after every edit, so pages past kReferenceBytes are converted without the comparison.
#include "FuzzSupport.h"
#include "webfeeds/HtmlReference.h"

#include "webfeeds/HtmlEntities.h"
#include "webfeeds/HtmlToStoryText.h"

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReferenceBytes = 8192;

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
    const std::string page(reinterpret_cast<const char*>(data), size);
    if (size > kReferenceBytes) {
        Recorded audio;
        std::string text = page;
        HtmlToStoryText(text, audio.links);
    } else {
        for (const Comparison& comparison : Comparisons()) {
            Recorded fastAudio, slowAudio;
            std::string fast = page, slow = page;
            comparison.fast(fast, fastAudio.links);
            comparison.slow(slow, slowAudio.links);
            FUZZ_CHECK(fast == slow);
            FUZZ_CHECK(fastAudio.downloads == slowAudio.downloads);
        }
    }
    std::string entities = page;
    DecodeHtmlEntities(entities);
    FUZZ_CHECK(entities.size() <= page.size());
    return 0;
}
