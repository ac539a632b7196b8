// Web pages and feed items to story text, every step in order, on any page. Audio links are
// only noted, never fetched.
#include "FuzzSupport.h"

#include "webfeeds/HtmlEntities.h"
#include "webfeeds/HtmlToStoryText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t downloads = 0;
    const AudioLinks audio{"W:\\Wire\\Audio\\", [&](const std::string&) { ++downloads; }};
    HtmlToStoryText(text, audio);
    std::string entities(reinterpret_cast<const char*>(data), size);
    DecodeHtmlEntities(entities);
    return 0;
}
