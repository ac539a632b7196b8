// The markup helpers on any text: an element found lies inside the text with its parts in order;
// the text edits never fail. And the renaming of a tag on a text made of pieces of known kinds (a
// start tag of the name or one it begins, with attributes; its end tag; another tag; plain text; an
// unended start tag last): each start tag becomes the new name's bare start tag, each end tag the
// new end tag, all else stays. Input: a tag name, a start offset byte, then the text; the made text
// takes the text's lines as its pieces, each line's first byte naming its kind.
#include "FuzzSupport.h"

#include "webfeeds/Markup.h"

namespace {

std::string Without(std::string_view bytes, std::string_view dropped) {
    std::string kept;
    for (const char c : bytes)
        if (dropped.find(c) == std::string_view::npos)
            kept += c;
    return kept;
}

// The made text and what the renaming must make of it.
struct Renaming {
    std::string text;
    std::string renamed;
};

Renaming MadeText(std::string_view lines, const std::string& oldName, const std::string& newName) {
    Renaming made;
    while (!lines.empty()) {
        const std::size_t lf = lines.find('\n');
        const std::string_view line = lines.substr(0, lf);
        lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
        const char kind = line.empty() ? ' ' : line[0];
        const std::string rest = Without(line.substr(line.empty() ? 0 : 1), "<>");
        std::string piece;
        std::string becomes;
        switch (kind) {
        case 's': piece = "<" + oldName + rest + ">", becomes = "<" + newName + ">"; break;
        case 'e': piece = becomes = "</" + oldName + ">"; becomes = "</" + newName + ">"; break;
        case 'o': piece = becomes = "<o" + rest + ">"; break;
        case 'u':
            // No '>' may follow an unended start tag: it is the last piece.
            piece = becomes = "<" + oldName + rest;
            lines = {};
            break;
        default: piece = becomes = Without(line, "<"); break;
        }
        made.text += piece;
        made.renamed += becomes;
    }
    return made;
}

} // namespace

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

    // A name of the bytes a tag name holds, the new one another or the old one lengthened.
    std::string oldName = Without(tag, "<>/ \t\r\n\0");
    if (oldName.empty() || oldName[0] == 'o')
        oldName.insert(0, "n");
    const std::string newName = (start & 1) ? oldName + "x" : "p";
    const Renaming made = MadeText(text, oldName, newName);
    renamed = made.text;
    RenameXmlTag(renamed, oldName, newName);
    FUZZ_CHECK(renamed == made.renamed);
    return 0;
}
