// The markup helpers on any text: an element found lies inside the text with its parts in order;
// the text edits never fail. Input: a tag name, a start offset byte, then the text.
#include "FuzzSupport.h"

#include "webfeeds/Markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string tag(input.Until('\0'));
    const auto start = static_cast<std::ptrdiff_t>(input.Byte()) - 8;
    const std::string text(input.Rest());

    if (const std::optional<XmlElement> found = FindXmlElement(text, tag, start)) {
        FUZZ_CHECK(found->start < found->end && found->end <= text.size());
        FUZZ_CHECK(found->attributesStart <= found->attributesEnd && found->attributesEnd <= found->end);
        FUZZ_CHECK(found->valueStart <= found->valueEnd && found->valueEnd <= found->end);
        FUZZ_CHECK(found->Value(text).size() == found->valueEnd - found->valueStart);
    }
    if (const std::optional<std::string> value = FindXmlElementValue(text, tag))
        FUZZ_CHECK(value->size() <= text.size());
    std::string stripped = text;
    StripCData(stripped);
    FUZZ_CHECK(stripped.size() <= text.size());
    std::string renamed = text;
    RenameXmlTag(renamed, tag, "p");
    return 0;
}
